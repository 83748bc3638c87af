"""qz get over HTTP against servers that do what no good server does."""

import unittest

from support import *

DATA = some_bytes(300000)
SOON = ("--retry-wait", "0")
ONCE = ("--retries", "0")


def target_of(request):
    return request.split(" ")[1]


class HTTPGet(ProgramTest):
    def server(self, answer):
        return self.serve(HTTPServer(answer))

    def test_gets_a_file_under_the_last_part_of_its_path(self):
        server = self.server(lambda n, request: [http("200 OK", DATA)])
        result = self.expect(DONE, "get", server.url("/pub/data.bin"))
        self.assert_file("data.bin", DATA)
        self.assertEqual(self.names(), ["data.bin"])
        self.assertEqual(result.output, "")

    def test_sends_the_path_as_it_was_written(self):
        server = self.server(lambda n, request: [http("200 OK", b"x")])
        self.expect(DONE, "get", server.url("/a%20b%2fc%25/d+e.txt?q=1%262&r#part"))
        self.assertEqual(server.requests[0].split("\r\n")[0], "GET /a%20b%2Fc%25/d+e.txt?q=1%262&r HTTP/1.0")
        self.assertIn("Host: 127.0.0.1\r\n", server.requests[0])
        self.assertEqual(self.names(), ["d+e.txt"])

    def test_blanks_and_other_letters_are_escaped(self):
        server = self.server(lambda n, request: [http("200 OK", DATA)])
        self.expect(DONE, "get", server.url("/a b/ü x%20y.txt?q=1 2"))
        letter = "%FC" if on_windows() else "%C3%BC"  # in the code page of Windows, and in UTF-8
        self.assertEqual(target_of(server.requests[0]), "/a%%20b/%s%%20x%%20y.txt?q=1%%202" % letter)
        self.assert_file("ü x y.txt", DATA)

    def test_a_query_may_follow_the_host_at_once(self):
        server = self.server(lambda n, request: [http("200 OK", b"x")])
        for rest, line in (("?a=/b", "GET /?a=/b HTTP/1.0"), ("#part", "GET / HTTP/1.0"),
                           ("?user@127.0.0.2:1/x", "GET /?user@127.0.0.2:1/x HTTP/1.0")):
            self.expect(DONE, "get", "http://127.0.0.1:%d%s" % (server.port, rest))
            self.assertEqual(server.requests[-1].split("\r\n")[0], line)

    def test_sends_the_slash_for_a_url_without_a_path(self):
        server = self.server(lambda n, request: [http("200 OK", b"x")])
        self.expect(DONE, "get", "http://127.0.0.1:%d" % server.port)
        self.assertEqual(server.requests[0].split("\r\n")[0], "GET / HTTP/1.0")
        self.assertEqual(self.names(), ["_"])

    def test_gets_an_empty_file(self):
        server = self.server(lambda n, request: [http("200 OK", b"")])
        self.expect(DONE, "get", server.url("/empty"))
        self.assert_file("empty", b"")

    def test_numbers_the_file_when_the_name_is_taken(self):
        self.write("a.txt", b"mine")
        self.write("a(0).txt", b"mine too")
        server = self.server(lambda n, request: [http("200 OK", b"new")])
        self.expect(DONE, "get", server.url("/a.txt"))
        self.assertEqual(self.names(), ["a(0).txt", "a(1).txt", "a.txt"])
        self.assertEqual(self.read("a.txt"), b"mine")
        self.assertEqual(self.read("a(1).txt"), b"new")

    def test_output_in_a_folder_with_a_dot_is_numbered_in_its_name(self):
        os.mkdir(self.path("v1.2"))
        self.write("v1.2/out", b"mine")
        server = self.server(lambda n, request: [http("200 OK", b"new")])
        self.expect(DONE, "get", server.url("/x"), "-o", "v1.2/out")
        self.assertEqual(sorted(os.listdir(self.path("v1.2"))), ["out", "out(0)"])

    def test_gets_several_urls_and_gives_the_first_failure(self):
        def answer(number, request):
            refused = {"/gone": "404 Not Found", "/locked": "403 Forbidden"}.get(target_of(request))
            return [http(refused, b"no")] if refused else [http("200 OK", b"x")]
        server = self.server(answer)
        self.expect(NOT_FOUND, "get", server.url("/gone"), server.url("/locked"), server.url("/here"))
        self.assertEqual(self.names(), ["here"])

    def test_leaves_no_part_file_when_there_is_no_such_file(self):
        server = self.server(lambda n, request: [http("404 Not Found", b"no such page")])
        self.expect(NOT_FOUND, "get", server.url("/gone"))
        self.assertEqual(self.names(), [])

    def test_codes_of_the_server_become_exit_codes(self):
        for status, code in (("401 Unauthorized", LOGIN), ("403 Forbidden", LOGIN), ("410 Gone", NOT_FOUND),
                             ("407 Proxy", LOGIN), ("503 Busy", NETWORK), ("500 Broken", PROTOCOL),
                             ("204 Nothing", PROTOCOL), ("304 Same", PROTOCOL)):
            server = self.server(lambda n, request, status=status: [http(status)])
            self.expect(code, "get", server.url("/x"), "-o", status[:3], *ONCE)
            self.assertEqual(server.count, 1)

    def test_a_file_that_is_not_from_the_server_itself_is_one(self):
        server = self.server(lambda n, request: [http("203 Non-Authoritative Information", b"a copy")])
        self.expect(DONE, "get", server.url("/x"))
        self.assertEqual(self.read("x"), b"a copy")

    def test_page_is_a_file_as_any_other(self):
        page = b"<html>a page</html>"
        server = self.server(lambda n, request: [http("200 OK", page, Content_Type="text/html")])
        self.expect(DONE, "get", server.url("/page.html"))
        self.assertEqual(self.read("page.html"), page)

    def test_says_clearly_what_the_server_answered(self):
        for status, said in (("404 Not Found", '"404 Not Found"; file not found on the server'),
                             ("500 Internal Server Error", '"500 Internal Server Error"'),
                             ("403 Verboten hier", '"403 Verboten"')):
            server = self.server(lambda n, request, status=status: [http(status)])
            result = self.run_qz("get", server.url("/x"))
            self.assertIn(said, result.errors)
            self.assertEqual(result.errors.count("\n"), 1, result)

    def test_part_of_one_url_is_not_taken_for_another_of_the_same_name(self):
        other = some_bytes(300000, 9)
        def answer(number, request):
            if request.startswith("GET /one/"):
                return [honest(DATA, request)[:50000]]
            return [honest(other, request)]
        server = self.server(answer)
        result = self.expect(NETWORK, "get", server.url("/one/data"), server.url("/two/data"), "--retries", "0")
        self.assertEqual(self.names(), ["data.part"])
        self.assertTrue(DATA.startswith(self.read("data.part")))
        self.assertIn("--output", result.errors)

    # ---- cut and resumed

    def test_resumes_by_itself_after_a_cut_at_any_byte(self):
        for how in ("end", "reset"):
            for cut in (1, 1023, 65536, 299999):
                def answer(number, request, cut=cut, how=how):
                    whole = honest(DATA, request)
                    return [whole[:len(whole) - len(DATA) + cut], how] if number == 0 else [whole]
                server = self.server(answer)
                name = "%s-%d" % (how, cut)
                result = self.expect(DONE, "get", server.url("/" + name), *SOON)
                self.assert_file(name, DATA)
                if how == "end":
                    self.assertEqual(range_start(server.requests[1]), cut)
                    self.assertEqual(server.count, 2, result)

    def test_resumes_after_a_stall(self):
        def answer(number, request):
            whole = honest(DATA, request)
            return [whole[:100000], "stall"] if number == 0 else [whole]
        server = self.server(answer)
        self.expect(DONE, "get", server.url("/data"), "--timeout", "1", *SOON)
        self.assert_file("data", DATA)

    def test_keeps_the_part_and_gives_4_when_the_body_is_shorter_than_its_length(self):
        server = self.server(lambda n, request: [http("200 OK", DATA[:1000], length=5000)])
        result = self.expect(NETWORK, "get", server.url("/data"), "--retries", "0")
        self.assertEqual(self.names(), ["data.part"])
        self.assertEqual(self.read("data.part"), DATA[:1000])
        self.assertIn("data.part", result.errors)

    def test_ends_when_every_attempt_stops_at_the_same_byte(self):
        server = self.server(lambda n, request: [http("200 OK", DATA[:1000], length=5000)])
        self.expect(NETWORK, "get", server.url("/data"), "--retries", "3", *SOON)
        self.assertLessEqual(server.count, 8)
        self.assertEqual(self.read("data.part"), DATA[:1000])

    def test_resumes_a_part_that_was_left(self):
        self.write("data.part", DATA[:12345])
        server = self.server(lambda n, request: [honest(DATA, request)])
        self.expect(DONE, "get", server.url("/data"))
        self.assertEqual(range_start(server.requests[0]), 12345)
        self.assert_file("data", DATA)
        self.assertEqual(self.names(), ["data"])

    def test_sync_names_the_file_as_well(self):
        server = self.server(lambda n, request: [honest(DATA, request)])
        self.expect(DONE, "get", server.url("/data"), "--sync")
        self.assert_file("data", DATA)
        self.assertEqual(self.names(), ["data"])

    def test_restart_ignores_the_part(self):
        self.write("data.part", b"something else")
        server = self.server(lambda n, request: [honest(DATA, request)])
        result = self.expect(DONE, "get", server.url("/data"), "--restart")
        self.assertNotIn("restarting", result.errors)
        self.assertEqual(range_start(server.requests[0]), 0)
        self.assert_file("data", DATA)

    def test_starts_again_when_200_answers_a_range(self):
        self.write("data.part", b"z" * 5000)
        server = self.server(lambda n, request: [http("200 OK", DATA)])
        result = self.expect(DONE, "get", server.url("/data"))
        self.assert_file("data", DATA)
        self.assertIn("the server does not support resuming: restarting from the beginning", result.errors)

    def test_names_a_part_that_is_whole(self):
        for answer in (lambda n, request: [honest(DATA, request)], lambda n, request: [http("200 OK", DATA)]):
            self.write("data.part", DATA)
            server = self.server(answer)
            self.expect(DONE, "get", server.url("/data"))
            self.assert_file("data", DATA)
            os.remove(self.path("data"))
            self.assertEqual(self.names(), [])

    def test_starts_again_when_the_file_became_smaller(self):
        small = DATA[:5000]
        for answer, said in ((lambda n, request: [honest(small, request)], "the file on the server became smaller"),
                             (lambda n, request: [http("200 OK", small)], "the server does not support resuming")):
            self.write("data.part", b"y" * 9000)
            server = self.server(answer)
            result = self.expect(DONE, "get", server.url("/data"))
            self.assert_file("data", small)
            self.assertIn(said + ": restarting from the beginning", result.errors)
            os.remove(self.path("data"))

    def test_file_that_changed_to_the_length_of_the_part_is_not_called_complete(self):
        new = some_bytes(100000, 5)
        def answer(number, request):
            return [honest(DATA, request)[:-200000], "end"] if number == 0 else [honest(new, request)]
        server = self.server(answer)
        self.expect(DONE, "get", server.url("/data"), *SOON)
        self.assert_file("data", new)

    def test_restart_keeps_the_part_while_no_data_comes(self):
        self.write("data.part", DATA[:1000])
        server = self.server(lambda n, request: [http("503 Busy")])
        self.expect(NETWORK, "get", server.url("/data"), "--restart", *ONCE)
        self.assertEqual(self.read("data.part"), DATA[:1000])

    def test_mixes_nothing_when_206_begins_elsewhere(self):
        for wrong in ("bytes 900-299999/300000", "bytes 1001-299999/300000", "bytes 1000-999/300000", "nonsense"):
            self.write("data.part", DATA[:1000])
            server = self.server(lambda n, request, wrong=wrong:
                                 [http("206 Partial Content", DATA[900:], Content_Range=wrong)])
            result = self.expect(PROTOCOL, "get", server.url("/data"))
            self.assertIn("another part of the file", result.errors)
            self.assertIn("--restart", result.errors)
            self.assertEqual(server.count, 1)
            self.assertEqual(self.names(), ["data.part"])
            self.assertEqual(self.read("data.part"), DATA[:1000])

    def test_takes_the_whole_file_where_a_206_begins_at_its_first_byte(self):
        self.write("data.part", b"q" * 1000)
        server = self.server(lambda n, request:
                             [http("206 Partial Content", DATA, Content_Range="bytes 0-299999/300000")])
        self.expect(DONE, "get", server.url("/data"))
        self.assert_file("data", DATA)

    def test_mixes_nothing_when_206_has_no_range_or_is_multipart(self):
        self.write("data.part", DATA[:1000])
        server = self.server(lambda n, request: [http("206 Partial Content", DATA[1000:])])
        self.expect(PROTOCOL, "get", server.url("/data"))
        self.assertEqual(self.read("data.part"), DATA[:1000])
        head = b"--part\r\nContent-type: text/plain\r\nContent-Range: bytes 1000-1999/300000\r\n\r\n"
        def answer(number, request):
            if range_start(request) != 1000:
                return [honest(DATA, request)]
            return [http("206 Partial Content", head + DATA[1000:2000] + b"\r\n--part--\r\n", length="none",
                         Content_type="multipart/byteranges; boundary=part")]
        server = self.server(answer)
        self.write("parts.part", DATA[:1000])
        self.expect(DONE, "get", server.url("/data"), "-o", "parts", *SOON)
        self.assert_file("parts", DATA)

    def test_starts_again_when_the_total_changed_between_attempts(self):
        longer = some_bytes(310000, 7)
        def answer(number, request):
            if number == 0:
                return [http("200 OK", DATA)[:100000]]
            return [honest(longer, request)]
        server = self.server(answer)
        result = self.expect(DONE, "get", server.url("/data"), *SOON)
        self.assert_file("data", longer)
        self.assertIn("changed", result.errors)

    def test_starts_again_when_the_date_changed_between_attempts(self):
        other = some_bytes(300000, 8)
        def answer(number, request):
            if number == 0:
                return [http("200 OK", DATA, Last_Modified="Wed, 04 Feb 2026 05:06:07 GMT")[:100000]]
            return [honest(other, request, Last_Modified="Wed, 04 Feb 2026 05:06:08 GMT")]
        server = self.server(answer)
        self.expect(DONE, "get", server.url("/data"), *SOON)
        self.assert_file("data", other)

    def test_asks_on_when_a_206_ends_before_the_file_does(self):
        self.write("data.part", DATA[:1000])
        def answer(number, request):
            first = range_start(request)
            if first is None or first >= len(DATA):
                return [honest(DATA, request)]
            last = min(first + 99999, len(DATA) - 1)
            value = "bytes %d-%d/%d" % (first, last, len(DATA))
            return [http("206 Partial Content", DATA[first:last + 1], Content_Range=value)]
        server = self.server(answer)
        self.expect(DONE, "get", server.url("/data"))
        self.assert_file("data", DATA)

    def test_416_that_cannot_be_explained_is_no_loop(self):
        self.write("data.part", b"x" * 10)
        server = self.server(lambda n, request: [http("416 No" if range_start(request) else "500 No", b"")])
        self.expect(PROTOCOL, "get", server.url("/data"), *SOON)
        self.assertEqual(server.count, 2)
        self.assertNotIn("data", self.names())

    # ---- odd bodies

    def test_takes_only_the_declared_bytes_of_a_longer_body(self):
        server = self.server(lambda n, request: [http("200 OK", DATA, length=1000)])
        self.expect(DONE, "get", server.url("/data"))
        self.assert_file("data", DATA[:1000])

    def test_takes_a_body_without_length_to_the_end_of_the_connection(self):
        server = self.server(lambda n, request: [http("200 OK", DATA, length="none")])
        self.expect(DONE, "get", server.url("/data"))
        self.assert_file("data", DATA)

    def test_body_without_length_that_is_reset_is_not_complete(self):
        server = self.server(lambda n, request: [http("200 OK", DATA, length="none"), "reset"])
        self.expect(NETWORK, "get", server.url("/data"), "--retries", "0")
        self.assertEqual(self.names(), ["data.part"])

    def test_length_that_is_no_number_counts_as_unknown(self):
        for length in ("-5", "abc", "18446744073709551617"):
            server = self.server(lambda n, request, length=length: [http("200 OK", b"body", length=length)])
            self.run_qz("get", server.url("/data"), "--retries", "0")
            for name in self.names():
                self.assertEqual(self.read(name), b"body")
                os.remove(self.path(name))

    def test_four_gibibytes_and_more_are_never_complete_when_short(self):
        for length in ("4294967295", "4294967296", "5368709120"):
            server = self.server(lambda n, request, length=length: [http("200 OK", DATA, length=length)])
            result = self.expect(NETWORK, "get", server.url("/data"), "-o", length, *ONCE)
            self.assertEqual(self.names(), [length + ".part"])
            self.assertIn("resume", result.errors)
            self.assertEqual(digest(self.read(length + ".part")), digest(DATA))
            os.remove(self.path(length + ".part"))

    def test_answers_that_are_not_http_give_6(self):
        for text in (b"SSH-2.0-x\r\n\r\n", b"HTTP/1.0 200\r\n\r\n", b"HTTP/1.0 200 OK\r\nno colon\r\n\r\n",
                     b"HTTP/1.0 200 OK\r\nX: " + b"y" * 5000 + b"\r\n\r\n"):
            server = self.server(lambda n, request, text=text: [text])
            self.expect(PROTOCOL, "get", server.url("/data"))
            self.assertEqual(self.names(), [])

    def test_a_server_that_says_nothing_gives_4(self):
        server = self.server(lambda n, request: [])
        self.expect(NETWORK, "get", server.url("/data"), *ONCE)
        self.assertEqual(server.count, 1)
        server.count = 0
        result = self.expect(NETWORK, "get", server.url("/data"), "--retries", "2", *SOON)
        self.assertEqual(server.count, 3)
        self.assertIn("; next try in 0 s (retry 2 of 2)", result.errors)

    def test_a_port_where_nobody_listens_gives_4_at_once(self):
        server = self.server(lambda n, request: [])
        server.stop()
        begin = time.monotonic()
        self.expect(NETWORK, "get", server.url("/data"), *ONCE)
        self.assertLess(time.monotonic() - begin, 20)

    # ---- redirects

    def redirect(self, location):
        return [http("302 Found", Location=location)]

    def test_follows_redirects_and_keeps_the_name(self):
        for location in ("/sub/real.exe", "real.exe", "?other", "//127.0.0.1:%d/real.exe", "http://127.0.0.1:%d/%%61"):
            def answer(number, request, location=location):
                if "GET /asked.txt HTTP" in request:
                    return self.redirect(location % server.port if "%d" in location else location)
                return [http("200 OK", b"here")]
            server = self.server(answer)
            self.expect(DONE, "get", server.url("/asked.txt"))
            self.assertEqual(self.names(), ["asked.txt"])
            os.remove(self.path("asked.txt"))

    def test_resolves_a_relative_redirect_beside_the_path(self):
        def answer(number, request):
            return self.redirect("real?x=/y") if number == 0 else [http("200 OK", b"here")]
        server = self.server(answer)
        self.expect(DONE, "get", server.url("/a/b/asked?q=/z/"))
        self.assertTrue(server.requests[1].startswith("GET /a/b/real?x=/y HTTP/1.0\r\n"), server.requests[1])

    def test_follows_ten_redirects_and_no_more(self):
        for hops, code in ((10, DONE), (11, PROTOCOL)):
            def answer(number, request, hops=hops):
                return self.redirect("/r%d" % number) if number < hops else [http("200 OK", b"here")]
            server = self.server(answer)
            self.expect(code, "get", server.url("/start"))
            self.assertLessEqual(server.count, 11)

    def test_never_follows_to_another_scheme(self):
        secret = self.path("secret")
        self.write("secret", b"mine")
        for location in ("file://" + secret, "https://127.0.0.1/x"):
            server = self.server(lambda n, request, location=location: self.redirect(location))
            result = self.expect(PROTOCOL, "get", server.url("/x"), *SOON)
            self.assertIn("the server redirects to " + location.split("//")[0], result.errors)
            self.assertEqual(server.count, 1)
        self.assertEqual(self.names(), ["secret"])

    def test_takes_an_unknown_scheme_for_a_path_on_the_same_server(self):
        server = self.server(lambda n, request: self.redirect("javascript:x") if target_of(request) == "/x" else
                             [http("200 OK", b"here")])
        self.expect(DONE, "get", server.url("/x"))
        self.assertEqual([target_of(request) for request in server.requests], ["/x", "/javascript:x"])

    def test_follows_a_redirect_to_an_ftp_server(self):
        files = self.serve(FTPServer({"data": DATA}))
        server = self.server(lambda n, request: self.redirect(files.url("data")))
        self.expect(DONE, "get", server.url("/x"))
        self.assert_file("x", DATA)

    def test_redirect_that_is_refused_shows_no_password(self):
        server = self.server(lambda n, request: [http("302 Found", Location="ftp://me:seCret@127.0.0.1:1/x")])
        result = self.expect(NETWORK, "get", "-v", server.url("/x"), *ONCE)
        self.assertIn("127.0.0.1:1", result.errors)
        self.assertNotIn("seCret", result.errors)
        for folder, _, names in os.walk(self.transfers):
            for name in names:
                with open(os.path.join(folder, name), "rb") as file:
                    self.assertNotIn(b"seCret", file.read(), name)

    def test_redirect_without_a_place_or_with_one_too_long_gives_6(self):
        for answer in ([http("302 Found")], self.redirect("/" + "x" * 400)):
            server = self.server(lambda n, request, answer=answer: answer)
            self.expect(PROTOCOL, "get", server.url("/x"))

    def test_resumes_through_a_redirect(self):
        self.write("data.part", DATA[:777])
        def answer(number, request):
            return self.redirect("/real") if "GET /data " in request else [honest(DATA, request)]
        server = self.server(answer)
        self.expect(DONE, "get", server.url("/data"))
        self.assert_file("data", DATA)

    # ---- a proxy

    def test_asks_a_proxy_for_the_whole_url(self):
        server = self.server(lambda n, request: [http("200 OK", b"through")])
        self.expect(DONE, "get", "http://files.invalid/a%20b.txt", "--proxy", "127.0.0.1:%d" % server.port)
        self.assertTrue(server.requests[0].startswith("GET http://files.invalid/a%20b.txt HTTP/1.0\r\n"))
        self.assertEqual(self.names(), ["a b.txt"])

    def test_size_shows_size_time_and_resume(self):
        def answer(number, request):
            if range_start(request) is None:
                return [http("200 OK", DATA, Last_Modified="Wed, 04 Feb 2026 05:06:07 GMT")]
            return [http("206 Partial Content", DATA[:1], Content_Range="bytes 0-0/300000")]
        server = self.server(answer)
        result = self.expect(DONE, "size", server.url("/x"))
        self.assertEqual(result.output, "size:   300000 bytes (293.0 KiB)\ntime:   2026-02-04 05:06:07 GMT\n"
                                        "resume: yes\n")
        self.assertEqual(self.names(), [])

    def test_size_counts_in_64_bits(self):
        for size, line in (("4294967295", "4294967295 bytes (4.0 GiB)"), ("5368709120", "5368709120 bytes (5.0 GiB)"),
                           ("18446744073709551616", "unknown")):
            server = self.server(lambda n, request, size=size: [http("200 OK", b"abc", length=size)])
            result = self.expect(DONE, "size", server.url("/x"))
            self.assertEqual(result.output.split("\n")[0], "size:   " + line)

    def test_size_says_no_and_unknown(self):
        server = self.server(lambda n, request: [http("200 OK", b"abc", length="none")])
        result = self.expect(DONE, "size", server.url("/x"))
        self.assertEqual(result.output, "size:   unknown\ntime:   unknown\nresume: no\n")

    def test_size_says_unknown_when_the_question_whether_to_resume_fails(self):
        for status, code in (("503 Busy", NETWORK), ("500 Broken", PROTOCOL), ("403 No", LOGIN), (None, NETWORK)):
            def answer(number, request, status=status):
                if range_start(request) is None:
                    return [http("200 OK", b"abc")]
                return ["reset"] if status is None else [http(status)]
            result = self.expect(code, "size", self.server(answer).url("/x"))
            self.assertEqual(result.output, "size:   3 bytes\ntime:   unknown\nresume: unknown\n")
            self.assertIn("cannot query whether the server can resume", result.errors)

    def test_size_of_an_empty_file_cannot_say_whether_to_resume(self):
        result = self.expect(DONE, "size", self.server(lambda n, request: [honest(b"", request)]).url("/x"))
        self.assertEqual(result.output, "size:   0 bytes\ntime:   unknown\nresume: unknown\n")


class HTTPSeveralFiles(ProgramTest):
    """Files of one server, one after the other."""

    NAMES = ["a", "b", "c", "d"]

    def get(self, answer, *more):
        server = self.serve(KeepingHTTPServer(answer))
        result = self.expect(DONE, "get", *[server.url("/" + name) for name in self.NAMES], *more)
        for name in self.NAMES:
            self.assert_file(name, self.body(name))
        self.assertEqual(self.names(), self.NAMES)
        self.assertNotIn("next try", result.errors)
        return server

    @staticmethod
    def body(name):
        return ("the file " + name + "\n").encode() * 50

    def response(self, request, connection="keep-alive"):
        return http("200 OK", self.body(target_of(request)[1:]), Connection=connection)

    def test_come_over_one_connection(self):
        server = self.get(lambda n, request: self.response(request))
        self.assertEqual(server.count, 1)
        self.assertEqual([target_of(request) for request in server.requests], ["/a", "/b", "/c", "/d"])

    def test_come_over_a_connection_each_when_the_server_says_so(self):
        server = self.get(lambda n, request: self.response(request, "close"))
        self.assertEqual(server.count, 4)

    def test_are_asked_for_again_when_a_kept_connection_ends(self):
        server = self.get(lambda n, request: None if n in (1, 4) else self.response(request))
        self.assertEqual([target_of(request) for request in server.requests],
                         ["/a", "/b", "/b", "/c", "/d", "/d"])
        self.assertEqual(server.count, 3)

    def test_are_not_made_of_what_stands_behind_another_one(self):
        forged = http("200 OK", b"forged", Connection="keep-alive")
        server = self.get(lambda n, request: self.response(request) + forged)
        self.assertEqual(server.count, 4)

    def test_come_over_a_connection_for_each_job(self):
        server = self.get(lambda n, request: self.response(request), "--jobs", "2")
        self.assertLessEqual(server.count, 2)


if __name__ == "__main__":
    unittest.main()
