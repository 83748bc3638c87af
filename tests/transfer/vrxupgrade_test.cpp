// The upgrade check: when it is due, what a listing offers, and whole checks against a scripted server.
#include "qz/vrxupgrade.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "os/core/memory_testing.h"
#include "qz/vrxprefs.h"
#include "tests/support/fail_allocation.h"
#include "tests/support/scripted_ftp.h"
#include "tests/support/time_zone.h"
#include "tests/transfer/transfer_fixture.h"
#include "transfer/vrxclientsystem_internal.h"
#include "transfer/vrxprefs_internal.h"
#include "transfer/vrxupgrade_internal.h"
#include "transfer/vrxupgrade_testing.h"

namespace {

using namespace script;

// ---- rules -------------------------------------------------------------------------------------

TEST(UpgradeDue, IsAWeekAfterTheWednesdayOfTheLastCheck) {
  const struct {
    uint32_t last;
    uint64_t due;
  } rows[] = {
      {0, 604800},               // never
      {999648000, 1000252800},   // Wednesday, 2001-09-05 00:00 UTC
      {999693296, 1000298096},   // Wednesday 12:34:56: the time of day stays
      {999734399, 1000339199},   // Wednesday 23:59:59
      {999734400, 1000252800},   // Thursday
      {999820800, 1000252800},   // Friday
      {999907200, 1000252800},   // Saturday
      {999993600, 1000252800},   // Sunday
      {1000080000, 1000252800},  // Monday
      {1000166400, 1000252800},  // Tuesday
      {1000252800, 1000857600},  // Wednesday again
      {1, 604800},               // the Wednesday before lies before 1970
      {345600, 604800},
      {4294967295u, 4295226495u},  // the week after lies beyond 2106
  };
  for (const auto& row : rows) EXPECT_EQ(iVRXUpgrade_DueSeconds(row.last), row.due) << row.last;
}

TEST(UpgradeDue, TakesTheLocalDay) {
  const TimeZone zone("EST5EDT");
  EXPECT_EQ(iVRXUpgrade_DueSeconds(999648000), 999734400u)
      << "Tuesday 20:00 there, Wednesday is six days before";
}

TEST(UpgradeName, HasItsNumberBehindTheLastDot) {
  const struct {
    const char* line;
    const char* name;
    uint32_t version;
  } rows[] = {
      {"setup.26", "setup.26", 26},
      {".30", ".30", 30},
      {"a.1.2.33", "a.1.2.33", 33},
      {"a.27beta", "a.27beta", 27},
      {"a.007", "a.007", 7},
      {"a.0", "a.0", 0},
      {"a.4294967295", "a.4294967295", 4294967295u},
      {"a.4294967296", "a.4294967296", 4294967295u},
      {"a.99999999999999999999", "a.99999999999999999999", 4294967295u},
      {"/pub/dir.9/setup.26", "setup.26", 26},
      {"a b.26", "a b.26", 26},
  };
  for (const auto& row : rows) {
    const std::optional<UpgradeFile> file = iVRXUpgrade_ParseName(row.line);
    ASSERT_TRUE(file) << row.line;
    EXPECT_EQ(file->name, row.name);
    EXPECT_EQ(file->version, row.version) << row.line;
  }
}

TEST(UpgradeName, IsNone_WithoutADigitBehindTheDotOrWithAPath) {
  for (const char* line :
       {"", "setup", "setup.", "setup.x26", "setup. 26", "setup.-1", "setup.+26", "a.26.x", "26", "dir.26/",
        "dir.26/setup", "a\\b.26", "..\\a.26", "..26", "a..26", "..", "/..", "."})
    EXPECT_FALSE(iVRXUpgrade_ParseName(line)) << line;
}

struct Attempts {
  std::vector<ErrorCode> statuses;
  std::string tried;
  size_t count = 0;
};

ErrorCode TryNext(const char* location, void* context) {
  auto* attempts = static_cast<Attempts*>(context);
  attempts->tried += std::string("<") + location + ">";
  return attempts->statuses.at(attempts->count++);
}

TEST(UpgradeLocations, AreTriedInTurn) {
  const struct {
    const char* locations;
    char separator;
    std::vector<ErrorCode> statuses;
    ErrorCode result;
    const char* tried;
  } rows[] = {
      {"a", ';', {Error_None}, Error_None, "<a>"},
      {"a;b", ';', {Error_None}, Error_None, "<a>"},
      {"a;b;c", ';', {Error_Timeout, Error_Invalid, Error_None}, Error_None, "<a><b><c>"},
      {"a;b", ';', {Error_Timeout, Error_NoAccess}, Error_NoAccess, "<a><b>"},
      {"a;b;c", ';', {Error_Timeout, Error_System}, Error_System, "<a><b>"},
      {"a;b", 0, {Error_Invalid}, Error_Invalid, "<a;b>"},
      {"a;", ';', {Error_Invalid, Error_Invalid}, Error_Invalid, "<a><>"},
  };
  for (const auto& row : rows) {
    Attempts attempts{row.statuses, "", 0};
    std::string locations = row.locations;
    EXPECT_EQ(iVRXUpgrade_TryEach(locations.data(), row.separator, TryNext, &attempts), row.result);
    EXPECT_EQ(attempts.tried, row.tried);
  }
}

// ---- whole checks ------------------------------------------------------------------------------

Script LogsIn(const std::string& password = "user@example.invalid") {
  return {SendLine("220 ready"), ExpectLine("USER ftp"), SendLine("331 who?"), ExpectLine("PASS " + password),
          SendLine("230 in")};
}

// A server that gives a listing of "/pub".
Script Lists(const std::string& listing) {
  return ftp::Join({LogsIn(), ftp::Exchange("CWD /pub", "250 ok"), ftp::Active(), ftp::StartedActive("NLST"),
                    ftp::SendsFile(listing), ftp::Quit()});
}

class VRXUpgradeTest : public KeptFilesTest {
 protected:
  void SetUp() override {
    KeptFilesTest::SetUp();
    FTPc_SetPortRange(loopback::UnusedPorts(kActivePorts), kActivePorts);
    iVRXClientSystem_ClearConnections();
    ASSERT_EQ(iVRXPrefs_Start(), Error_None);
    ASSERT_EQ(iVRXUpgrade_Start(), Error_None);
  }
  void TearDown() override {
    VRXUpgrade_SetLocation(nullptr);
    VRXUpgrade_SetInstalledVersion(0);
    iVRXClientSystem_ClearConnections();
    iVRXUpgrade_End();
    iVRXPrefs_End();
    KeptFilesTest::TearDown();
  }

  static std::string Location(const ScriptedServer& server, const std::string& path = "/pub") {
    return "ftp://127.0.0.1:" + std::to_string(server.port()) + path;
  }
  // The result, and the text when there is one.
  static std::string Check() {
    std::string buffer(1024, 'x');
    const int32_t result = VRXUpgrade_Check(buffer.data());
    return std::to_string(result) + " " + buffer.c_str();
  }
  // What a check of this listing finds behind the location.
  static std::string CheckListing(const std::string& listing) {
    ScriptedServer server({Lists(listing)});
    EXPECT_EQ(VRXUpgrade_SetLocation(Location(server).c_str()), Error_None);
    std::string result = Check();
    server.Finish();
    const size_t at = result.find(Location(server));
    return at == std::string::npos ? result : result.erase(at, Location(server).size());
  }
  static uint32_t LastCheck() {
    const PreferencesAccess access;
    return access->lastUpgradeCheckSeconds;
  }
  static void SetLastCheck(uint32_t seconds) {
    const PreferencesAccess access;
    access->lastUpgradeCheckSeconds = seconds;
  }

 private:
  static constexpr int kActivePorts = 32;
};

TEST_F(VRXUpgradeTest, FindsTheNewestAboveTheInstalledVersion) {
  VRXUpgrade_SetInstalledVersion(27);
  EXPECT_EQ(CheckListing("setup.26\r\nsetup.30\r\n"), "1 /setup.30");
  VRXUpgrade_SetInstalledVersion(30);
  EXPECT_EQ(CheckListing("setup.26\r\nsetup.30\r\n"), "0 ");
}

TEST_F(VRXUpgradeTest, TakesAnInstalledVersionBelow25For25) {
  EXPECT_EQ(CheckListing("a.25\r\n"), "0 ");
  EXPECT_EQ(CheckListing("a.26\r\n"), "1 /a.26");
  VRXUpgrade_SetInstalledVersion(3);
  EXPECT_EQ(CheckListing("a.4\r\na.25\r\n"), "0 ");
  EXPECT_EQ(CheckListing("a.26\r\n"), "1 /a.26");
}

TEST_F(VRXUpgradeTest, TakesTheFirstOfEqualNumbers) {
  EXPECT_EQ(CheckListing("b.29\r\na.30\r\nc.30\r\nd.29\r\n"), "1 /a.30");
}

TEST_F(VRXUpgradeTest, FindsNothingInAnEmptyList) {
  EXPECT_EQ(CheckListing(""), "0 ");
  EXPECT_EQ(LastCheck(), kStartSeconds) << "which is a success";
}

TEST_F(VRXUpgradeTest, PassesNamesOverThatCannotBeUsed) {
  EXPECT_EQ(CheckListing("..\\a.99\r\n../b.28\r\n/x/y/c.27\r\nd.-1\r\ne..98\r\nreadme\r\nf.\r\n"), "1 /b.28")
      << "of a path the name alone";
  EXPECT_EQ(CheckListing(std::string(1000, 'x') + ".99\r\na.26\r\n"), "1 /a.26")
      << "it does not fit the result";
}

TEST_F(VRXUpgradeTest, PassesALineOverThatComesInPieces) {
  // The piece behind the first 1,023 bytes looks like a name.
  EXPECT_EQ(CheckListing(std::string(1023, 'x') + "y.99\r\na.26\r\n"), "1 /a.26");
  EXPECT_EQ(CheckListing(std::string(1020, 'x') + ".99\r\nb.98\r\na.26\r\n"), "1 /a.26")
      << "a line of just 1,023 bytes cannot be told from one in pieces";
  const std::string path = "/" + std::string(1017, 'x') + "/b.9";
  EXPECT_EQ(CheckListing(path + "9\r\na.98\r\nc.26\r\n").substr(0, 6), "1 /c.2")
      << "nor is its cut end a name";
}

TEST_F(VRXUpgradeTest, JoinsTheLocationAndTheName) {
  ScriptedServer server({ftp::Join({LogsIn(), ftp::Exchange("CWD /pub/", "250 ok"), ftp::Active(),
                                    ftp::StartedActive("NLST"), ftp::SendsFile("a.26\r\n"), ftp::Quit()})});
  const std::string location = Location(server, "/pub/");
  ASSERT_EQ(VRXUpgrade_SetLocation(location.c_str()), Error_None);
  EXPECT_EQ(Check(), "1 " + location + "a.26");
  server.Finish();
}

TEST_F(VRXUpgradeTest, ListsTheFirstFolder_WhenTheLocationHasNoPath) {
  ScriptedServer server({ftp::Join(
      {LogsIn(), ftp::Active(), ftp::StartedActive("NLST"), ftp::SendsFile("a.26\r\n"), ftp::Quit()})});
  ASSERT_EQ(VRXUpgrade_SetLocation(Location(server, "").c_str()), Error_None);
  EXPECT_EQ(Check(), "1 " + Location(server, "") + "/a.26");
  server.Finish();
}

TEST_F(VRXUpgradeTest, LogsInAsFtpWithTheAnonymousPassword) {
  {
    const PreferencesAccess access;
    strcpy(access->anonymousPassword, "me@");
  }
  ScriptedServer server({ftp::Join({LogsIn("me@"), ftp::Exchange("CWD /pub", "250 ok"), ftp::Active(),
                                    ftp::StartedActive("NLST"), ftp::SendsFile("a.26\r\n"), ftp::Quit()})});
  const std::string location = "ftp://user:secret@127.0.0.1:" + std::to_string(server.port()) + "/pub";
  ASSERT_EQ(VRXUpgrade_SetLocation(location.c_str()), Error_None);
  EXPECT_EQ(Check(), "1 " + location + "/a.26") << "whatever user the location names";
  server.Finish();
}

TEST_F(VRXUpgradeTest, SendsThePasswordOfTransfers_WhenThePreferencesHaveNone) {
  {
    const PreferencesAccess access;
    access->anonymousPassword[0] = 0;
  }
  ScriptedServer server(
      {ftp::Join({LogsIn("user@example.invalid"), ftp::Exchange("CWD /pub", "250 ok"), ftp::Active(),
                  ftp::StartedActive("NLST"), ftp::SendsFile("a.26\r\n"), ftp::Quit()})});
  ASSERT_EQ(VRXUpgrade_SetLocation(Location(server, "/pub").c_str()), Error_None);
  EXPECT_EQ(Check(), "1 " + Location(server, "/pub") + "/a.26");
  server.Finish();
}

TEST_F(VRXUpgradeTest, StoresTheTimeOfASuccess) {
  EXPECT_EQ(CheckListing("a.26\r\n"), "1 /a.26");
  EXPECT_EQ(LastCheck(), kStartSeconds);
  SetClock(kStartSeconds + 5);
  EXPECT_EQ(CheckListing("a.25\r\n"), "0 ");
  EXPECT_EQ(LastCheck(), kStartSeconds + 5) << "without news too";
  iVRXPrefs_End();
  ASSERT_EQ(iVRXPrefs_Start(), Error_None);
  EXPECT_EQ(LastCheck(), kStartSeconds + 5) << "and saves it";
}

// Neither what the application has not saved goes into the file, nor does what another program has saved get
// lost.
TEST_F(VRXUpgradeTest, StoresNothingButTheTime) {
  const std::string file = ApplicationName() + "VRXPrefs";
  {
    const PreferencesAccess access;
    access->number2 = 44;
    ASSERT_EQ(VRXPrefs_Changed(), Error_None);
  }
  const std::string ofAnother = Read(file);
  {
    const PreferencesAccess access;
    access->number2 = 2;
    ASSERT_EQ(VRXPrefs_Changed(), Error_None);
    access->number1 = 99;
  }
  Write(file, ofAnother);
  EXPECT_EQ(CheckListing("a.26\r\n"), "1 /a.26");
  {
    const PreferencesAccess access;
    EXPECT_EQ(access->number1, 99);
    EXPECT_EQ(access->number2, 2);
  }
  iVRXPrefs_End();
  ASSERT_EQ(iVRXPrefs_Start(), Error_None);
  EXPECT_EQ(LastCheck(), kStartSeconds);
  const PreferencesAccess access;
  EXPECT_EQ(access->number1, 10);
  EXPECT_EQ(access->number2, 44);
}

TEST_F(VRXUpgradeTest, Succeeds_WhenTheTimeCannotBeSaved) {
  const std::string file = ApplicationName() + "VRXPrefs";
  std::filesystem::remove(Path(file));
  std::filesystem::create_directory(Path(file));
  EXPECT_EQ(CheckListing("a.26\r\n"), "1 /a.26");
  EXPECT_EQ(LastCheck(), kStartSeconds);
  std::filesystem::remove(Path(file));
}

TEST_F(VRXUpgradeTest, Fails_WhereverTheServerRefuses) {
  const Script refusals[] = {
      {SendLine("421 full")},
      {SendLine("220 ready"), ExpectLine("USER ftp"), SendLine("530 no"), ExpectLine("QUIT"),
       SendLine("221 bye")},
      {SendLine("220 ready"), ExpectLine("USER ftp"), SendLine("331 who?"), ReadUntil("\r\n"),
       SendLine("530 no"), ExpectLine("QUIT"), SendLine("221 bye")},
      ftp::Join({LogsIn(), ftp::Exchange("CWD /pub", "550 none"), ftp::Quit()}),
      ftp::Join({LogsIn(), ftp::Exchange("CWD /pub", "250 ok"), ftp::Active(),
                 ftp::Exchange("NLST", "450 busy"), ftp::Quit()}),
      ftp::Join({LogsIn(),
                 ftp::Exchange("CWD /pub", "250 ok"),
                 ftp::Active(),
                 ftp::StartedActive("NLST"),
                 {DataSend("a.26\r\n"), DataClose(), SendLine("426 cut")},
                 ftp::Quit()}),
      ftp::Join({LogsIn(), {Close()}}),
  };
  int number = 0;
  for (const Script& refusal : refusals) {
    ScriptedServer server({refusal});
    ASSERT_EQ(VRXUpgrade_SetLocation(Location(server).c_str()), Error_None);
    EXPECT_EQ(Check(), "0 ") << number;
    server.Finish();
    EXPECT_EQ(LastCheck(), 0u) << number++;
  }
}

TEST_F(VRXUpgradeTest, Fails_WhenTheLocationIsNoFtpUrl) {
  for (const char* location :
       {"http://127.0.0.1/pub", "ftpu://127.0.0.1/pub", "file:///pub", "nonsense", ";"}) {
    ASSERT_EQ(VRXUpgrade_SetLocation(location), Error_None);
    EXPECT_EQ(Check(), "0 ") << location;
  }
  EXPECT_EQ(LastCheck(), 0u);
}

TEST_F(VRXUpgradeTest, TriesTheNextLocation_WhenOneFails) {
  ScriptedServer dead({{SendLine("421 full")}});
  ScriptedServer server({Lists("a.26\r\n")});
  ScriptedServer unused({Script{Close()}});
  unused.AllowUnfinished();
  const std::string locations = Location(dead) + ";" + Location(server) + ";" + Location(unused);
  ASSERT_EQ(VRXUpgrade_SetLocation(locations.c_str()), Error_None);
  EXPECT_EQ(Check(), "1 " + Location(server) + "/a.26");
  dead.Finish();
  server.Finish();
  EXPECT_EQ(unused.Connections(), 0u);
  unused.Stop();
}

TEST_F(VRXUpgradeTest, TakesLocationsOfUpTo1023Bytes) {
  EXPECT_EQ(VRXUpgrade_SetLocation(("ftp://" + std::string(1017, 'h')).c_str()), Error_None);
  EXPECT_EQ(VRXUpgrade_SetLocation("http://127.0.0.1"), Error_None);
  EXPECT_EQ(VRXUpgrade_SetLocation(("ftp://" + std::string(1018, 'h')).c_str()), Error_Exceed);
  EXPECT_EQ(Check(), "0 ") << "the one before stays, and fails at once";
}

TEST_F(VRXUpgradeTest, HoldsNeitherThePreferencesNorAConnectionOfTheCount) {
  uint32_t connections = 99;
  Script script = Lists("a.26\r\n");
  script.insert(script.begin() + 5, Do([&](ScriptSession&) {
                  const PreferencesAccess access;  // would wait for ever
                  connections = iVRXClientSystem_Connections();
                }));
  ScriptedServer server({script});
  ASSERT_EQ(VRXUpgrade_SetLocation(Location(server).c_str()), Error_None);
  EXPECT_EQ(Check(), "1 " + Location(server) + "/a.26");
  server.Finish();
  EXPECT_EQ(connections, 0u);
}

TEST_F(VRXUpgradeTest, GivesNothing_WithoutABufferOrBeforeTheStart) {
  ScriptedServer server({Lists("a.26\r\n")});
  server.AllowUnfinished();
  ASSERT_EQ(VRXUpgrade_SetLocation(Location(server).c_str()), Error_None);
  EXPECT_EQ(VRXUpgrade_Check(nullptr), 0);
  iVRXUpgrade_End();
  iVRXClientSystem_RaiseConnections();
  EXPECT_EQ(Check(), "0 ");
  EXPECT_EQ(server.Connections(), 0u);
  server.Stop();
  EXPECT_EQ(VRXUpgrade_IsCheckTime(), 0);
  iVRXPrefs_End();
  ASSERT_EQ(iVRXUpgrade_Start(), Error_None);
  EXPECT_EQ(VRXUpgrade_IsCheckTime(), 0) << "nor without preferences";
}

TEST_F(VRXUpgradeTest, HasALocationOfItsOwn) {
  char locations[kUpgradeLocationSize];
  EXPECT_EQ(iVRXUpgrade_GetLocations(locations), 0);
  EXPECT_STREQ(locations, "ftp://download.example.invalid/pub-qmd/upgrade-default");
  ASSERT_EQ(VRXUpgrade_SetLocation("ftp://a;ftp://b"), Error_None);
  EXPECT_EQ(iVRXUpgrade_GetLocations(locations), ';');
  EXPECT_STREQ(locations, "ftp://a;ftp://b");
  ASSERT_EQ(VRXUpgrade_SetLocation(nullptr), Error_None);
  EXPECT_EQ(iVRXUpgrade_GetLocations(locations), 0);
  EXPECT_STREQ(locations, "ftp://download.example.invalid/pub-qmd/upgrade-default");
}

// ---- when it is due ----------------------------------------------------------------------------

TEST_F(VRXUpgradeTest, IsDueOnlyWithAnOpenConnection) {
  EXPECT_EQ(VRXUpgrade_IsCheckTime(), 0);
  iVRXClientSystem_RaiseConnections();
  EXPECT_EQ(VRXUpgrade_IsCheckTime(), 1) << "never checked";
  iVRXClientSystem_RaiseConnections();
  EXPECT_EQ(VRXUpgrade_IsCheckTime(), 1);
  iVRXClientSystem_LowerConnections();
  iVRXClientSystem_LowerConnections();
  EXPECT_EQ(VRXUpgrade_IsCheckTime(), 0);
}

TEST_F(VRXUpgradeTest, IsDueFromTheSecondOn) {
  iVRXClientSystem_RaiseConnections();
  SetLastCheck(999993600);  // Sunday; Wednesday was 999648000
  SetClock(1000252799);
  EXPECT_EQ(VRXUpgrade_IsCheckTime(), 0);
  SetClock(1000252800);
  EXPECT_EQ(VRXUpgrade_IsCheckTime(), 1);
  SetClock(999648000);
  EXPECT_EQ(VRXUpgrade_IsCheckTime(), 0);
  SetLastCheck(4294967295u);
  SetClock(4294967295u);
  EXPECT_EQ(VRXUpgrade_IsCheckTime(), 0) << "no wrap";
}

TEST_F(VRXUpgradeTest, IsDueWhateverTheFlagSays) {
  iVRXClientSystem_RaiseConnections();
  for (const int32_t flag : {0, 1}) {
    {
      const PreferencesAccess access;
      access->upgradeFlag = flag;
    }
    EXPECT_EQ(VRXUpgrade_IsCheckTime(), 1) << flag;
  }
}

TEST_F(VRXUpgradeTest, IsNotDueForFourHoursAfterAFailure) {
  iVRXClientSystem_RaiseConnections();
  ASSERT_EQ(VRXUpgrade_SetLocation("nonsense"), Error_None);
  EXPECT_EQ(VRXUpgrade_IsCheckTime(), 1);
  EXPECT_EQ(Check(), "0 ");
  EXPECT_EQ(VRXUpgrade_IsCheckTime(), 0);
  SetClock(kStartSeconds + 14399);
  EXPECT_EQ(VRXUpgrade_IsCheckTime(), 0);
  SetClock(kStartSeconds + 14400);
  EXPECT_EQ(VRXUpgrade_IsCheckTime(), 1);
}

TEST_F(VRXUpgradeTest, IsNotDueAfterASuccess) {
  iVRXClientSystem_RaiseConnections();
  EXPECT_EQ(CheckListing("a.25\r\n"), "0 ");
  EXPECT_EQ(VRXUpgrade_IsCheckTime(), 0);
  SetClock(kStartSeconds - 4 * 86400 + 604799);
  EXPECT_EQ(VRXUpgrade_IsCheckTime(), 0);
  SetClock(kStartSeconds - 4 * 86400 + 604800);
  EXPECT_EQ(VRXUpgrade_IsCheckTime(), 1);
}

TEST_F(VRXUpgradeTest, ForgetsAFailureAtTheNextStart) {
  iVRXClientSystem_RaiseConnections();
  ASSERT_EQ(VRXUpgrade_SetLocation("nonsense"), Error_None);
  Check();
  iVRXUpgrade_End();
  ASSERT_EQ(iVRXUpgrade_Start(), Error_None);
  EXPECT_EQ(VRXUpgrade_IsCheckTime(), 1);
}

TEST_F(VRXUpgradeTest, IsUsedByEightThreads) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([i] {
      const std::string location(static_cast<size_t>(i) + 1, 'x');
      for (int round = 0; round < 100; ++round) {
        iVRXClientSystem_RaiseConnections();
        VRXUpgrade_SetInstalledVersion(static_cast<uint32_t>(round));
        EXPECT_EQ(VRXUpgrade_SetLocation(location.c_str()), Error_None);
        EXPECT_EQ(Check(), "0 ");
        EXPECT_EQ(VRXUpgrade_IsCheckTime(), 0) << "it failed just now";
        iVRXClientSystem_LowerConnections();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(iVRXClientSystem_Connections(), 0u);
}

TEST_F(VRXUpgradeTest, FailsOrFindsTheFile_WhicheverAllocationFails) {
  ScriptedServer server({ftp::Patient("a.26\r\nb.27\r\n")}, 60000);
  server.RepeatLast();
  server.AllowUnfinished();
  ASSERT_EQ(VRXUpgrade_SetLocation(Location(server).c_str()), Error_None);
  FailEveryAllocation([&] {
    SetLastCheck(0);
    const std::string result = Check();
    EXPECT_TRUE(result == "0 " || result == "1 " + Location(server) + "/b.27") << result;
    EXPECT_EQ(LastCheck(), result == "0 " ? 0u : kStartSeconds);
  });
  server.Stop();
}

}  // namespace
