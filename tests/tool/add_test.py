"""Saved transfers from "qz add" to their end: listed, shown, run, tried again, removed."""

import hashlib
import unittest

from support import *

DATA = some_bytes(300000)


class SavedTransferTest(ProgramTest):
    def saved_names(self):
        if not os.path.exists(self.transfers):
            return []
        return sorted(name for name in os.listdir(self.transfers) if name not in ("lock", "next", "files"))

    def states(self):
        """Number and state of each row of the list."""
        rows = self.expect(DONE, "list").output.split("\n")[1:-1]
        return [tuple(row.split()[:2]) for row in rows]

    def http_server(self, **answers):
        """answers: path -> function of the request that gives the pieces; all else has the data."""
        def answer(number, request):
            path = request.split(" ")[1].lstrip("/")
            return answers[path](request) if path in answers else [honest(DATA, request)]
        return self.serve(HTTPServer(answer))


class Adding(SavedTransferTest):
    def test_nothing_is_connected_and_the_number_is_told(self):
        server = self.http_server()
        result = self.expect(DONE, "add", server.url("/disk.iso"))
        self.assertEqual(result.errors, "qz: saved as transfer 1: %s\n" % server.url("/disk.iso"))
        self.assertEqual(server.count, 0)
        self.assertEqual(self.saved_names(), ["1.conf", "1.vrx"])
        self.assertEqual(self.names(), [])
        self.assertEqual(self.expect(DONE, "list").output, "No  State       Size     Done  Name\n"
                                                           " 1  waiting  unknown  0 bytes  disk.iso\n")

    def test_same_url_and_target_are_one_transfer(self):
        server = self.http_server()
        for _ in range(2):
            self.assertIn("transfer 1:", self.expect(DONE, "add", server.url("/x")).errors)
        self.assertIn("transfer 2:", self.expect(DONE, "add", server.url("/x"), "-o", "y").errors)
        self.assertEqual(self.states(), [("1", "waiting"), ("2", "waiting")])

    def test_numbers_are_never_used_again(self):
        server = self.http_server()
        self.expect(DONE, "add", server.url("/a"))
        self.assertEqual(self.expect(DONE, "remove", "1").errors, "qz: removed transfer 1 (a)\n")
        self.assertIn("transfer 2:", self.expect(DONE, "add", server.url("/a")).errors)

    def test_urls_of_standard_input(self):
        lines = b"  ftp://127.0.0.1:1/a \r\n\r\n# ftp://127.0.0.1:1/b\n\t\nftp://127.0.0.1:1/c"
        self.expect(DONE, "add", "ftp://127.0.0.1:1/first", "-", "ftp://127.0.0.1:1/last", stdin=lines)
        names = [row.split()[-1] for row in self.expect(DONE, "list").output.split("\n")[1:-1]]
        self.assertEqual(names, ["first", "a", "c", "last"])

    def test_standard_input_without_a_url_gives_2(self):
        for command in ("get", "add"):
            result = self.expect(USAGE, command, "-", stdin=b"\n# nothing\n")
            self.assertIn("no URL on standard input", result.errors)

    def test_options_and_servers_are_shown(self):
        self.expect(DONE, "add", "ftp://me@127.0.0.1:1/pub/x", "--mirror", "http://127.0.0.1:2/x", "--overwrite", "--sync",
                    "--active", "-o", "y", "--save-password", "--password-file", "-", stdin=b"s3cr3t-w0rd\n")
        result = self.expect(DONE, "show", "1")
        for name, value in (("kind", "download"), ("state", "waiting"), ("URL", "ftp://127.0.0.1:1/pub/x"),
                            ("user", "me"), ("file", system_path(self.path("y"))), ("attempts", "0"),
                            ("options", "active, overwrite, save-password, sync")):
            self.assertIn("\n%-10s%s\n" % (name + ":", value), result.output)
        self.assertTrue(result.output.endswith("servers:\n  ftp://127.0.0.1:1/pub/x  (in use)\n"
                                               "  http://127.0.0.1:2/x  (ready)\n"), result)
        self.assertNotIn("s3cr3t", result.output)


class Getting(SavedTransferTest):
    def test_urls_of_standard_input(self):
        server = self.http_server()
        self.expect(DONE, "get", "-", stdin=(server.url("/a") + "\n" + server.url("/b") + "\n").encode())
        self.assertEqual(self.names(), ["a", "b"])

    def test_what_is_completed_leaves_the_list(self):
        server = self.http_server()
        self.expect(DONE, "get", server.url("/a"))
        self.assertEqual(self.saved_names(), [])


class Running(SavedTransferTest):
    def test_all_that_wait_are_run_and_leave_the_list(self):
        server = self.http_server()
        for name in ("a", "b", "c"):
            self.expect(DONE, "add", server.url("/" + name))
        self.expect(DONE, "run")
        for name in ("a", "b", "c"):
            self.assert_file(name, DATA)
        self.assertEqual(self.states(), [])
        self.assertEqual(self.expect(DONE, "run").errors, "qz: nothing to run\n")

    def test_one_that_failed_for_good_is_passed_over_until_it_is_tried_again(self):
        self.answers = [http("404 Not Found")]
        server = self.http_server(x=lambda request: self.answers)
        self.expect(DONE, "add", server.url("/x"))
        self.assertIn("404", self.expect(NOT_FOUND, "run").errors)
        self.assertEqual(self.states(), [("1", "failed")])
        self.assertRegex(self.expect(DONE, "show", "1").output, r"\nfailure: +.*404")
        count = server.count
        self.assertIn("qz retry", self.expect(DONE, "run").errors)
        self.assertEqual(server.count, count)
        self.answers = [http("200 OK", DATA)]
        self.expect(DONE, "retry", "1")
        self.assert_file("x", DATA)
        self.assertEqual(self.states(), [])

    def test_number_that_does_not_exist_runs_nothing(self):
        server = self.http_server()
        self.expect(DONE, "add", server.url("/a"))
        self.assertIn("there is no transfer 7", self.run_qz("retry", "1", "7").errors)


class Showing(SavedTransferTest):
    def interrupted(self, **settings):
        server = self.serve(FTPServer({"data": DATA}))
        for name, value in settings.items():
            setattr(server, name, value)
        server.cut = (100000, "fin")
        self.expect(NETWORK, "get", server.url("data", "me:s3cr3t-w0rd@"), "--retries", "0")
        return server

    def test_interrupted_download_tells_what_is_done_and_why_it_ended(self):
        self.interrupted()
        result = self.expect(DONE, "show", "1")
        for name, value in (("state", "waiting"), ("size", "293.0 KiB"), ("done", "33%"), ("attempts", "1")):
            self.assertIn("\n%-10s%s\n" % (name + ":", value), result.output)
        self.assertRegex(result.output, r"\nfailure: +\S")
        self.assertRegex(result.output, r"\n  ftp://127\.0\.0\.1:\d+/data  \(dropped;.* \d+ failures?\)\n")
        self.assertIn("\nmessages:\n", result.output)
        self.assertIn('\n  Logging in as "me"...\n', result.output)

    def test_bytes_of_a_part_that_was_there_are_done(self):
        self.write("data.part", bytes(1000))
        self.expect(NETWORK, "get", "ftp://127.0.0.1:%d/data" % ports.unused(), "--retries", "0")
        os.remove(self.path("data.part"))
        self.assertRegex(self.expect(DONE, "list").output, r" 1  waiting +unknown +1000 bytes +data\n")

    def test_texts_of_servers_cannot_control_the_terminal(self):
        self.interrupted(greeting="220 \x1b[31mred \x9b1m", login="230 \x1b]0;title\x07")
        output = self.expect(DONE, "show", "1").output
        self.assertIn("?[31mred", output)
        for byte in "\x1b\x07\x9b":
            self.assertNotIn(byte, output)

    def test_password_that_the_server_repeats_is_not_shown(self):
        self.interrupted(login="230 welcome me with s3cr3t-w0rd")
        self.assertNotIn("s3cr3t", self.expect(DONE, "show", "1").output)

    def test_record_that_is_damaged_is_said_to_be(self):
        self.expect(DONE, "add", "ftp://127.0.0.1:1/pub/x")
        path = os.path.join(self.transfers, "1.vrx")
        with open(path, "rb") as file:
            record = file.read()
        with open(path, "wb") as file:
            file.write(record[:len(record) // 2])
        result = self.expect(OTHER, "show", "1")
        self.assertIn("ftp://127.0.0.1:1/pub/x", result.output)
        self.assertNotIn("servers:", result.output)
        self.assertTrue(result.errors.startswith("qz: "), result)
        result = self.expect(OTHER, "remove", "1")
        self.assertIn("1.vrx", result.errors)
        self.assertEqual(self.saved_names(), ["1.conf", "1.vrx"])


class Removing(SavedTransferTest):
    def test_unfinished_data_goes_and_all_else_stays(self):
        server = self.http_server(x=lambda request: [http("200 OK", DATA)[:100000], "reset"])
        self.write("x", b"complete")
        self.write("y.part", b"another's")
        self.expect(NETWORK, "get", server.url("/x"), "--retries", "0")
        self.assertEqual(self.names(), ["x", "x.part", "y.part"])
        self.expect(DONE, "remove", "1")
        self.assertEqual(self.names(), ["x", "y.part"])
        self.assertEqual(self.saved_names(), [])
        self.assertEqual(self.read("x"), b"complete")

    def test_others_are_removed_when_one_does_not_exist(self):
        for name in ("a", "b"):
            self.expect(DONE, "add", "ftp://127.0.0.1:1/" + name)
        result = self.expect(NOT_FOUND, "remove", "1", "9", "2", "1")
        self.assertEqual(result.errors, "qz: removed transfer 1 (a)\nqz: there is no transfer 9\n"
                                        "qz: removed transfer 2 (b)\n")
        self.assertEqual(self.saved_names(), [])

    def test_one_that_runs_is_listed_so_and_not_removed(self):
        self.goes_on = threading.Event()
        def slowly(request):
            yield http("200 OK", DATA)[:100000]
            self.goes_on.wait(SOCKET_SECONDS)
            yield http("200 OK", DATA)[100000:]
        server = self.http_server(x=slowly)
        process = self.start_qz("get", server.url("/x"))
        self.wait_for(lambda: "x.part" in self.names() and self.saved_names() == ["1.conf", "1.vrx"])
        self.assertEqual(self.states(), [("1", "running")])
        self.expect(DONE, "show", "1")
        self.assertIn("transfer 1 is running in another program", self.expect(OTHER, "remove", "1").errors)
        self.goes_on.set()
        process.communicate(timeout=RUN_SECONDS)
        self.assertEqual(process.returncode, DONE)
        self.assert_file("x", DATA)
        self.assertEqual(self.states(), [])


class CommandLine(SavedTransferTest):
    def test_mirror_with_a_user_is_refused(self):
        result = self.expect(USAGE, "get", "ftp://127.0.0.1:1/x", "--mirror", "ftp://me:secret@127.0.0.1:2/x")
        self.assertIn('"ftp://127.0.0.1:2/x" has a user name; a mirror takes the login of the URL', result.errors)

    def test_wrong_command_lines_give_2(self):
        url, digest = "ftp://127.0.0.1:1/x", "0" * 64
        for arguments in few((("get", url, "--jobs", "0"), ("get", url, "-j", "65"), ("get", url, "--sha256", digest[1:]),
                              ("get", url, "--sha256", "g" + digest[1:]), ("get", url, url, "--sha256", digest),
                              ("get", url, url, "--mirror", url), ("get", "-", "-o", "x"), ("get", "-", "-"),
                              ("get", "-", "--password-file", "-"), ("get", url, "--verify", "--sha256", digest),
                              ("get", url, "--continue"), ("put", "x", url, "--continue", "--restart"),
                              ("put", "x", url, "--mirror", url), ("add",), ("add", url, "--jobs", "2"),
                              ("add", url, url, "-o", "x"), ("add", url, "--password-file", "x"), ("run", "1"),
                              ("run", "--restart"), ("run", "--user", "me"), ("retry",), ("retry", "0"), ("retry", "x"),
                              ("add", "https://127.0.0.1/x"), ("add", url, "--mirror", "nonsense"))):
            result = self.expect(USAGE, *arguments)
            self.assertTrue(result.errors.startswith("qz: "), result)
        self.assertEqual(self.saved_names(), [])
        self.assertEqual(self.names(), [])

    def test_help_of_every_command_has_options_examples_and_exit_codes(self):
        for command, option in (("get", "--mirror"), ("put", "--continue"), ("add", "--unpack"), ("run", "--jobs"),
                                ("retry", "--jobs")):
            result = self.expect(DONE, command, "--help")
            self.assertTrue(result.output.startswith("Usage: qz " + command), result)
            for part in ("\nOptions:\n", option, "\nExamples:\n  qz " + command, "\nExit codes:\n"):
                self.assertIn(part, result.output)
            for line in result.output.split("\n"):
                self.assertLessEqual(len(line), 120, line)


if __name__ == "__main__":
    unittest.main()
