// The servers of a transfer: choosing, marking and adding them, the bytes of a stored list, and what damaged
// records do.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "os/core/memory_testing.h"
#include "qz/error.h"
#include "qz/memory.h"
#include "tests/support/fail_allocation.h"
#include "tests/traverse/formats_page_table.h"
#include "tests/traverse/traverse_fixture.h"
#include "transfer/serverlist_internal.h"
#include "transfer/serverlist_testing.h"

namespace {

// A list that frees itself. A "!" before a URL marks its server.
struct List : ServerList {
  List() : ServerList{} {}
  explicit List(const std::vector<std::string>& urls) : List() {
    for (const std::string& url : urls) {
      const bool isFailed = url[0] == '!';
      bool isAdded = false;
      EXPECT_EQ(iServerList_Add(this, url.c_str() + (isFailed ? 1 : 0), &isAdded), Error_None) << url;
      EXPECT_TRUE(isAdded) << url;
      last->isFailed = isFailed;
    }
  }
  ~List() { iServerList_Delete(this); }
  List(const List&) = delete;
  List& operator=(const List&) = delete;
};

// What a URL holds, the port always: "ftp://user:password@host:21/path".
std::string Shown(const URLData& url) {
  std::string text = std::string(url.protocol) + "://";
  if (url.user != nullptr) text += url.user;
  if (url.password != nullptr) text += std::string(":") + url.password;
  if (url.user != nullptr) text += "@";
  if (url.host != nullptr) text += url.host;
  text += ":" + std::to_string(url.port);
  if (url.path != nullptr) text += url.path;
  return text;
}

using Servers = std::vector<std::string>;

// The servers in order, those that failed with a "!".
Servers Shown(const ServerList& list) {
  Servers servers;
  const ServerEntry* last = nullptr;
  for (const ServerEntry* entry = list.first; entry != nullptr; entry = entry->next) {
    servers.push_back((entry->isFailed ? "!" : "") + Shown(*entry->url));
    last = entry;
  }
  EXPECT_EQ(list.count, servers.size());
  EXPECT_EQ(list.last, last);
  return servers;
}

// A number of 4 bytes, little-endian.
std::string Number(uint32_t number) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>(number >> 8 * i & 0xFF);
  return bytes;
}

// A text as it is stored, with its length and its terminator.
std::string Stored(const std::string& text) {
  return Number(static_cast<uint32_t>(text.size()) + 1) + text + '\0';
}

std::string Header(uint32_t count) {
  return "vrxs" + Number(1) + Number(count);
}

// A URL text of that many bytes.
std::string LongURL(size_t size) {
  const std::string begin = "ftp://a/";
  return begin + std::string(size - begin.size(), 'x');
}

void DescribeList(Traverse* traverse, void* list) {
  iServerList_Describe(traverse, static_cast<ServerList*>(list), false);
}
void DescribeListWithoutUsers(Traverse* traverse, void* list) {
  iServerList_Describe(traverse, static_cast<ServerList*>(list), true);
}

ErrorCode Read(Context& context, ServerList* list) {
  return Traverse_DataRead(context.traverse(), DescribeList, list);
}
ErrorCode Write(Context& context, ServerList* list) {
  return Traverse_DataWrite(context.traverse(), DescribeList, list);
}

// The status of reading these bytes, which must leave nothing behind.
ErrorCode ReadStatus(const std::string& bytes, Servers* servers = nullptr) {
  const int64_t before = iMemory_CountLive();
  ErrorCode status;
  {
    Context context(Hex(bytes));
    List list;
    status = Read(context, &list);
    if (servers != nullptr) *servers = Shown(list);
  }
  EXPECT_EQ(iMemory_CountLive(), before);
  return status;
}

// ---- a list of one server ----------------------------------------------------------------------

TEST(ServerListNew, MakesAListOfOneServer) {
  List list;
  EXPECT_EQ(iServerList_New("ftp://u:p@h:2121/a%20b", &list), Error_None);
  EXPECT_EQ(Shown(list), Servers({"ftp://u:p@h:2121/a b"}));
  EXPECT_EQ(iServerList_Select(list), list.first);
}

TEST(ServerListNew, LeavesTheListEmpty_WhenTheTextIsNoURL) {
  for (const char* text : {"", "h/x", "gopher://h/x", "://h"}) {
    List list;
    EXPECT_EQ(iServerList_New(text, &list), Error_Invalid) << text;
    EXPECT_EQ(Shown(list), Servers());
  }
  List list;
  EXPECT_EQ(iServerList_New(nullptr, &list), Error_Invalid);
}

TEST(ServerListNew, TakesTextsOfUpTo1021Bytes) {
  List fits;
  EXPECT_EQ(iServerList_New(LongURL(1021).c_str(), &fits), Error_None);
  EXPECT_EQ(fits.count, 1u);
  List tooLong;
  EXPECT_EQ(iServerList_New(LongURL(1022).c_str(), &tooLong), Error_Exceed);
  EXPECT_EQ(Shown(tooLong), Servers());
}

TEST(ServerListNew, CountsTheBytesOfEscapes) {
  // 8 bytes, 337 escapes of 3 bytes, then 2 bytes or 3.
  List fits;
  EXPECT_EQ(iServerList_New(("ftp://a/" + std::string(337, ' ') + "xx").c_str(), &fits), Error_None);
  List tooLong;
  EXPECT_EQ(iServerList_New(("ftp://a/" + std::string(337, ' ') + "xxx").c_str(), &tooLong), Error_Exceed);
}

TEST(ServerListDelete, LeavesAnEmptyList) {
  const int64_t before = iMemory_CountLive();
  ServerList list = {};
  bool isAdded = false;
  ASSERT_EQ(iServerList_New("ftp://a", &list), Error_None);
  ASSERT_EQ(iServerList_Add(&list, "ftp://b", &isAdded), Error_None);
  iServerList_Delete(&list);
  EXPECT_EQ(Shown(list), Servers());
  EXPECT_EQ(list.first, nullptr);
  EXPECT_EQ(iMemory_CountLive(), before);
  iServerList_Delete(&list);
}

// ---- selecting and marking ---------------------------------------------------------------------

TEST(ServerListSelect, GivesTheFirstServerWithoutTheMark) {
  EXPECT_EQ(iServerList_Select(List()), nullptr);
  const List all({"ftp://a", "ftp://b"});
  EXPECT_EQ(Shown(*iServerList_Select(all)->url), "ftp://a:21");
  const List second({"!ftp://a", "ftp://b", "ftp://c"});
  EXPECT_EQ(Shown(*iServerList_Select(second)->url), "ftp://b:21");
  const List third({"!ftp://a", "!ftp://b", "ftp://c"});
  EXPECT_EQ(Shown(*iServerList_Select(third)->url), "ftp://c:21");
  const List middle({"ftp://a", "!ftp://b"});
  EXPECT_EQ(Shown(*iServerList_Select(middle)->url), "ftp://a:21");
}

TEST(ServerListSelect, GivesNone_WhenAllFailed) {
  EXPECT_EQ(iServerList_Select(List({"!ftp://a", "!ftp://b"})), nullptr);
}

TEST(ServerListClearMarks, TakesEveryMark) {
  List list({"!ftp://a", "ftp://b", "!ftp://c"});
  EXPECT_TRUE(iServerList_ClearMarks(&list));
  EXPECT_EQ(Shown(list), Servers({"ftp://a:21", "ftp://b:21", "ftp://c:21"}));
  EXPECT_FALSE(iServerList_ClearMarks(&list)) << "there was none";
  list.first->isFailed = true;
  EXPECT_TRUE(iServerList_ClearMarks(&list)) << "one before others without";
}

TEST(ServerListFind, ComparesURLsAsData) {
  const List list({"ftp://u:p@a:21/x y", "http://b/c"});
  const auto found = [&](const char* text) {
    URLData* url = nullptr;
    EXPECT_EQ(URL_NewData(text, &url), Error_None);
    const ServerEntry* entry = iServerList_Find(list, *url);
    Memory_Delete(url);
    return entry == nullptr ? "none" : Shown(*entry->url);
  };
  EXPECT_EQ(found("ftp://u:p@a/x%20y"), "ftp://u:p@a:21/x y");
  EXPECT_EQ(found(" http://b:80/c "), "http://b:80/c");
  for (const char* other : {"FTP://u:p@a/x y", "ftp://v:p@a/x y", "ftp://u:q@a/x y", "ftp://u@a/x y",
                            "ftp://u:p@A/x y", "ftp://u:p@a:22/x y", "ftp://u:p@a/x", "http://b"})
    EXPECT_EQ(found(other), "none") << other;
}

TEST(ServerListContains, LooksForAText) {
  const List list({"ftp://a/x", "!ftp://b/x"});
  EXPECT_TRUE(iServerList_Contains(list, "ftp://a:21/%78"));
  EXPECT_TRUE(iServerList_Contains(list, "ftp://b/x")) << "failed or not";
  EXPECT_FALSE(iServerList_Contains(list, "ftp://a/y"));
  EXPECT_FALSE(iServerList_Contains(list, "a/x"));
  EXPECT_FALSE(iServerList_Contains(list, ""));
  EXPECT_FALSE(iServerList_Contains(list, nullptr));
}

// ---- adding ------------------------------------------------------------------------------------

TEST(ServerListAdd, AppendsAServerWithoutTheMark) {
  List list({"!ftp://a"});
  bool isAdded = false;
  EXPECT_EQ(iServerList_Add(&list, "ftp://b/x", &isAdded), Error_None);
  EXPECT_TRUE(isAdded);
  EXPECT_EQ(Shown(list), Servers({"!ftp://a:21", "ftp://b:21/x"}));
}

TEST(ServerListAdd, AddsNothingThatIsThere) {
  List list({"!ftp://a/x"});
  bool isAdded = true;
  EXPECT_EQ(iServerList_Add(&list, "ftp://a:21/x", &isAdded), Error_None);
  EXPECT_FALSE(isAdded);
  EXPECT_EQ(Shown(list), Servers({"!ftp://a:21/x"})) << "and the mark stays";
}

TEST(ServerListAdd, TellsWhatCannotBeAdded) {
  List list({"ftp://a"});
  bool isAdded = true;
  EXPECT_EQ(iServerList_Add(&list, "nonsense", &isAdded), Error_Invalid);
  EXPECT_FALSE(isAdded);
  isAdded = true;
  EXPECT_EQ(iServerList_Add(&list, LongURL(1022).c_str(), &isAdded), Error_Exceed);
  EXPECT_FALSE(isAdded);
  EXPECT_EQ(list.count, 1u);
}

TEST(ServerListAdd, StopsAtAThousandServers) {
  List list;
  bool isAdded = false;
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(iServerList_Add(&list, ("ftp://h" + std::to_string(i)).c_str(), &isAdded), Error_None);
    ASSERT_TRUE(isAdded) << i;
  }
  EXPECT_EQ(iServerList_Add(&list, "ftp://more", &isAdded), Error_None);
  EXPECT_FALSE(isAdded);
  EXPECT_EQ(list.count, 1000u);
  EXPECT_EQ(Shown(*list.last->url), "ftp://h999:21");
}

TEST(ServerListAddMirrors, AppendsOnlyWhatTheListDoesNotHave) {
  List list({"ftp://a/x"});
  bool isAnyAdded = false;
  EXPECT_EQ(iServerList_AddMirrors(&list, "ftp://a/x;ftp://b/x;ftp://a/x", &isAnyAdded), Error_None);
  EXPECT_TRUE(isAnyAdded);
  EXPECT_EQ(Shown(list), Servers({"ftp://a:21/x", "ftp://b:21/x"}));
}

TEST(ServerListAddMirrors, KeepsTheOrderAndTheMarksOfBefore) {
  List list({"!ftp://a", "ftp://z"});
  bool isAnyAdded = false;
  EXPECT_EQ(iServerList_AddMirrors(&list, "ftp://c;ftp://b;ftp://c;ftp://a", &isAnyAdded), Error_None);
  EXPECT_EQ(Shown(list), Servers({"!ftp://a:21", "ftp://z:21", "ftp://c:21", "ftp://b:21"}));
}

TEST(ServerListAddMirrors, SkipsWhatIsNoURLOrTooLong) {
  List list({"ftp://a"});
  bool isAnyAdded = false;
  const std::string urls =
      ";; ;nonsense;" + LongURL(1022) + ";gopher://g; ftp://b \r\n;" + LongURL(1021) + ";";
  EXPECT_EQ(iServerList_AddMirrors(&list, urls.c_str(), &isAnyAdded), Error_None);
  EXPECT_TRUE(isAnyAdded);
  EXPECT_EQ(Shown(list), Servers({"ftp://a:21", "ftp://b:21", "ftp://a:21/" + std::string(1013, 'x')}));
}

TEST(ServerListAddMirrors, TellsThatNothingWasAdded) {
  List list({"ftp://a"});
  for (const char* urls : {"", ";", "ftp://a", "ftp://a;ftp://a:21", "nonsense"}) {
    bool isAnyAdded = true;
    EXPECT_EQ(iServerList_AddMirrors(&list, urls, &isAnyAdded), Error_None) << urls;
    EXPECT_FALSE(isAnyAdded) << urls;
  }
  bool isAnyAdded = true;
  EXPECT_EQ(iServerList_AddMirrors(&list, nullptr, &isAnyAdded), Error_None);
  EXPECT_FALSE(isAnyAdded);
  EXPECT_EQ(list.count, 1u);
}

TEST(ServerListAddMirrors, StopsAtAThousandServers) {
  std::string urls;
  for (int i = 0; i < 3000; ++i) urls += "ftp://h" + std::to_string(i) + ";";
  List list({"ftp://a"});
  bool isAnyAdded = false;
  EXPECT_EQ(iServerList_AddMirrors(&list, urls.c_str(), &isAnyAdded), Error_None);
  EXPECT_TRUE(isAnyAdded);
  EXPECT_EQ(list.count, 1000u);
  EXPECT_EQ(Shown(*list.last->url), "ftp://h998:21");
}

// ---- writing -----------------------------------------------------------------------------------

TEST(ServerListWrite, MarksTheServersThatFailed) {
  List list({"ftp://a/x", "!ftp://b/x"});
  Context context;
  EXPECT_EQ(Write(context, &list), Error_None);
  EXPECT_EQ(context.Written(),
            "76 72 78 73 01 00 00 00 02 00 00 00 "
            "0B 00 00 00 20 66 74 70 3A 2F 2F 61 2F 78 00 "
            "0B 00 00 00 21 66 74 70 3A 2F 2F 62 2F 78 00");
  Context again(context.Written());
  List read;
  EXPECT_EQ(Read(again, &read), Error_None);
  EXPECT_EQ(Shown(read), Servers({"ftp://a:21/x", "!ftp://b:21/x"}));
}

TEST(ServerListWrite, IsAsThePageOfFormatsShows) {
  const std::string plain = ColumnBelow("#### Servers of a transfer", kPlainColumn, Side::Writer);
  const std::string network = ColumnBelow("#### Servers of a transfer", kNetworkColumn, Side::Writer);
  List list({"ftp://a/x", "!http://b:8080"});
  Context first;
  EXPECT_EQ(Write(first, &list), Error_None);
  EXPECT_EQ(first.Written(), plain);
  Context second("", Order::Network);
  EXPECT_EQ(Write(second, &list), Error_None);
  EXPECT_EQ(second.Written(), network);
  for (const Order order : kOrders) {
    Context context(order == Order::Plain ? plain : network, order);
    List read;
    EXPECT_EQ(Read(context, &read), Error_None);
    EXPECT_EQ(Shown(read), Servers({"ftp://a:21/x", "!http://b:8080"}));
  }
}

TEST(ServerListWrite, WritesTheEscapedText) {
  List list({" HTTP://u%3B:p%40q@h:80/a b;c "});
  Context context;
  EXPECT_EQ(Write(context, &list), Error_None);
  EXPECT_EQ(context.bytes().written(), Header(1) + Stored(" HTTP://u%3B:p%40q@h/a%20b%3Bc"));
}

// The paths as they are parsed: "/a%20b", "/100%.txt", "/%%41".
TEST(ServerListWrite, KeepsPercentSignsOfNames) {
  List list({" ftp://a/a%2520b", " ftp://a/100%25.txt", " ftp://a/%25%2541", " ftp://u%2541:p%2542@a/x"});
  Context context;
  EXPECT_EQ(Write(context, &list), Error_None);
  EXPECT_EQ(context.bytes().written(), Header(4) + Stored(" ftp://a/a%2520b") + Stored(" ftp://a/100%.txt") +
                                           Stored(" ftp://a/%%2541") + Stored(" ftp://u%2541:p%2542@a/x"));
  List read;
  Context written(Hex(context.bytes().written()));
  EXPECT_EQ(Read(written, &read), Error_None);
  EXPECT_STREQ(read.first->url->path, "/a%20b");
  EXPECT_STREQ(read.first->next->url->path, "/100%.txt");
  EXPECT_STREQ(read.first->next->next->url->path, "/%%41");
  EXPECT_STREQ(read.last->url->user, "u%41");
  EXPECT_STREQ(read.last->url->password, "p%42");
}

TEST(ServerListWrite, LeavesUsersAndPasswordsOut_WhenToldTo) {
  List list({"ftp://u:p@a/x", "!ftp://v@b/x", "http://c"});
  Context context;
  EXPECT_EQ(Traverse_DataWrite(context.traverse(), DescribeListWithoutUsers, &list), Error_None);
  EXPECT_EQ(context.bytes().written(),
            Header(3) + Stored(" ftp://a/x") + Stored("!ftp://b/x") + Stored(" http://c"));
  EXPECT_EQ(Shown(list), Servers({"ftp://u:p@a:21/x", "!ftp://v@b:21/x", "http://c:80"}))
      << "the list itself keeps them";
}

TEST(ServerListWrite, RefusesAnEmptyList) {
  List list;
  Context context;
  EXPECT_EQ(Write(context, &list), Error_Invalid);
}

TEST(ServerListWrite, RefusesATextThatNoReaderWouldTake) {
  List list({"ftp://a/x"});
  std::string path = "/" + std::string(1014, 'x');
  list.first->url->path = path.data();
  Context longest;
  EXPECT_EQ(Write(longest, &list), Error_None);
  EXPECT_EQ(longest.bytes().written(), Header(1) + Stored(" ftp://a" + path));
  path += 'x';
  list.first->url->path = path.data();
  Context tooLong;
  EXPECT_EQ(Write(tooLong, &list), Error_Invalid);
}

TEST(ServerListWrite, GivesEnded_WhereverTheStreamTakesNoMore) {
  List list({"ftp://a", "!ftp://b"});
  for (size_t size = 0; size < 38; ++size) {
    Context context;
    context.bytes().LimitWrites(size, Error_Exceed);
    EXPECT_EQ(Write(context, &list), Error_Ended) << size;
  }
  Context context;
  context.bytes().LimitWrites(38, Error_Exceed);
  EXPECT_EQ(Write(context, &list), Error_None);
}

// ---- reading -----------------------------------------------------------------------------------

TEST(ServerListRead, TakesOneTextForOneServer) {
  // "x" is no mark; ";" is a part of the URL; what follows the list is left.
  Context context(
      Hex(Header(3) + Stored(" ftp://a/x;ftp://b") + Stored("!ftp://a/x") + Stored("xftp://c") + "more"));
  List list;
  EXPECT_EQ(Read(context, &list), Error_None);
  EXPECT_EQ(Shown(list), Servers({"ftp://a:21/x;ftp://b", "!ftp://a:21/x", "ftp://c:21"}));
  EXPECT_EQ(context.bytes().Rest(), "more");
}

TEST(ServerListRead, TakesTheFirstCharacterForTheMarker_WhateverItIs) {
  Servers servers;
  EXPECT_EQ(ReadStatus(Header(1) + Stored("fftp://a"), &servers), Error_None);
  EXPECT_EQ(servers, Servers({"ftp://a:21"}));
  EXPECT_EQ(ReadStatus(Header(1) + Stored("ftp://a")), Error_Invalid) << "tp://a";
  EXPECT_EQ(ReadStatus(Header(1) + Stored("!!ftp://a")), Error_Invalid);
}

TEST(ServerListRead, KeepsServersThatAreEqual) {
  Servers servers;
  EXPECT_EQ(ReadStatus(Header(2) + Stored("!ftp://a") + Stored(" ftp://a"), &servers), Error_None);
  EXPECT_EQ(servers, Servers({"!ftp://a:21", "ftp://a:21"}));
}

TEST(ServerListRead, RefusesACountOfZero) {
  Context context(Hex(Header(0) + "more"));
  List list;
  EXPECT_EQ(Read(context, &list), Error_Invalid);
  EXPECT_EQ(context.bytes().Rest(), "more");
}

TEST(ServerListRead, RefusesAnotherTagAndOtherVersions) {
  EXPECT_EQ(ReadStatus("vrxc" + Number(1) + Number(1) + Stored(" ftp://a")), Error_NotFound);
  for (const uint32_t version : {0u, 2u, 3u, 0xFFFFFFFFu})
    EXPECT_EQ(ReadStatus("vrxs" + Number(version) + Number(1) + Stored(" ftp://a")), Error_NotFound)
        << version;
}

TEST(ServerListRead, RefusesWhatIsNoURL) {
  for (const std::string& text :
       {Stored(""), Stored(" "), Stored("!"), Stored(" nonsense"), Stored(" gopher://g"), Number(0),
        Number(2) + " ", Stored(std::string("\0ftp://a", 8))})
    EXPECT_EQ(ReadStatus(Header(2) + text + Stored(" ftp://b")), Error_Invalid) << text;
  Servers servers;
  EXPECT_EQ(ReadStatus(Header(2) + Stored(" ftp://a") + Stored(" b"), &servers), Error_Invalid);
  EXPECT_EQ(servers, Servers({"ftp://a:21"})) << "left to the caller";
}

TEST(ServerListRead, TakesATextThatFillsItsRoom) {
  // 1,024 bytes with the terminator in the middle and at the end of a list; and without a terminator.
  Servers servers;
  const std::string longest = LongURL(1022);
  EXPECT_EQ(ReadStatus(Header(2) + Stored(" " + longest) + Stored("!ftp://b"), &servers), Error_None);
  EXPECT_EQ(servers, Servers({"ftp://a:21" + longest.substr(7), "!ftp://b:21"}));
  EXPECT_EQ(ReadStatus(Header(1) + Stored(" " + longest), &servers), Error_Exceed);
  EXPECT_EQ(servers, Servers({"ftp://a:21" + longest.substr(7)})) << "nothing is missing";
  EXPECT_EQ(ReadStatus(Header(2) + Stored(" ftp://b") + Number(1024) + " " + LongURL(1023)), Error_Invalid)
      << "a text that could not be written again";
  EXPECT_EQ(ReadStatus(Header(1) + Stored(" " + LongURL(1023))), Error_Ended);
}

TEST(ServerListRead, RefusesATextThatCouldNotBeWrittenAgain) {
  // Three bytes for each blank when it is written.
  EXPECT_EQ(ReadStatus(Header(1) + Stored(" ftp://a/" + std::string(337, ' ') + "xxx")), Error_None);
  EXPECT_EQ(ReadStatus(Header(1) + Stored(" ftp://a/" + std::string(337, ' ') + "xxxx")), Error_Invalid);
}

TEST(ServerListRead, DropsWhatIsBeyondAThousandServers) {
  std::string bytes = Header(1002);
  for (int i = 0; i < 1002; ++i) bytes += Stored("!ftp://h" + std::to_string(i));
  Context context(Hex(bytes + "more"));
  List list;
  EXPECT_EQ(Read(context, &list), Error_None);
  EXPECT_EQ(list.count, 1000u);
  EXPECT_EQ(Shown(*list.last->url), "ftp://h999:21");
  EXPECT_EQ(context.bytes().Rest(), "more");
}

TEST(ServerListRead, FreesWhatTheListHeld) {
  const int64_t before = iMemory_CountLive();
  {
    List list({"!ftp://a", "ftp://b"});
    Context context(Hex(Header(1) + Stored(" ftp://c")));
    EXPECT_EQ(Read(context, &list), Error_None);
    EXPECT_EQ(Shown(list), Servers({"ftp://c:21"}));
  }
  EXPECT_EQ(iMemory_CountLive(), before);
}

TEST(ServerListRead, GivesEnded_WhereverTheStreamIsCut) {
  const std::string bytes = Header(2) + Stored(" ftp://a/x") + Stored("!http://u:p@b:8080/y");
  for (size_t size = 0; size < bytes.size(); ++size)
    EXPECT_EQ(ReadStatus(bytes.substr(0, size)), Error_Ended) << size;
  EXPECT_EQ(ReadStatus(bytes), Error_None);
  EXPECT_EQ(ReadStatus(std::string("vrxs\0\0", 6)), Error_Ended) << "no version, not the version 0";
}

TEST(ServerListRead, IsBounded_WhateverBitIsFlipped) {
  const std::string bytes = Header(2) + Stored(" ftp://a/x") + Stored("!http://u:p@b:8080/y");
  int readable = 0;
  for (size_t bit = 0; bit < bytes.size() * 8; ++bit) {
    std::string flipped = bytes;
    flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << bit % 8));
    Servers servers;
    const ErrorCode status = ReadStatus(flipped, &servers);
    EXPECT_TRUE(status == Error_None || status == Error_Ended || status == Error_Invalid ||
                status == Error_NotFound)
        << bit << ": " << status;
    EXPECT_LE(servers.size(), 2u);
    readable += status == Error_None ? 1 : 0;
  }
  // Whatever the flip made of the tag and the version, nobody reads it; texts stay URLs more often.
  EXPECT_GT(readable, 0);
}

TEST(ServerListRead, IsBounded_WhenTheCountIsHuge) {
  Servers servers;
  EXPECT_EQ(ReadStatus(Header(0xFFFFFFFF) + Stored(" ftp://a") + Stored(" ftp://b"), &servers), Error_Ended);
  EXPECT_EQ(servers.size(), 2u);
  EXPECT_EQ(ReadStatus(Header(1) + Number(0xFFFFFFFF) + " ftp://a"), Error_Ended);
}

// ---- in a record -------------------------------------------------------------------------------

TEST(ServerListDescribe, IsAPartOfARecord) {
  Context context(Hex(Number(11) + Header(1) + Stored(" ftp://a") + Number(22)));
  List list;
  uint32_t before = 0;
  uint32_t after = 0;
  EXPECT_EQ(DataRead(context.traverse(),
                     [&](Traverse* traverse) {
                       Traverse_Uns32(traverse, &before);
                       iServerList_Describe(traverse, &list, false);
                       Traverse_Uns32(traverse, &after);
                     }),
            Error_None);
  EXPECT_EQ(before, 11u);
  EXPECT_EQ(after, 22u);
  EXPECT_EQ(Shown(list), Servers({"ftp://a:21"}));
}

TEST(ServerListDescribe, LeavesTheListToTheReader_WhenALaterFieldFails) {
  const int64_t before = iMemory_CountLive();
  {
    Context context(Hex(Header(1) + Stored(" ftp://a")));
    List list;
    uint32_t after = 0;
    EXPECT_EQ(DataRead(context.traverse(),
                       [&](Traverse* traverse) {
                         iServerList_Describe(traverse, &list, false);
                         Traverse_Uns32(traverse, &after);
                       }),
              Error_Ended);
    EXPECT_EQ(Shown(list), Servers({"ftp://a:21"}));
  }
  EXPECT_EQ(iMemory_CountLive(), before);
}

TEST(ServerListDescribe, StopsTheRecordThatItFailsIn) {
  Context context(Hex(Header(1) + Stored(" nonsense") + Number(22)));
  List list;
  uint32_t after = 7;
  EXPECT_EQ(DataRead(context.traverse(),
                     [&](Traverse* traverse) {
                       iServerList_Describe(traverse, &list, false);
                       Traverse_Uns32(traverse, &after);
                     }),
            Error_Invalid);
  EXPECT_EQ(after, 7u);
}

TEST(ServerListDescribe, DoesNothing_WhenTheTraverseHasStopped) {
  List list({"ftp://a"});
  Context context(Hex(Header(1) + Stored(" ftp://b")));
  Traverse_SetError(context.traverse(), Error_Cancel);
  for (const TraverseMode mode :
       {TraverseMode_Init, TraverseMode_New, TraverseMode_Delete, TraverseMode_Read, TraverseMode_Write}) {
    iServerList_Describe(context.In(mode), &list, false);
    EXPECT_EQ(Shown(list), Servers({"ftp://a:21"})) << mode;
  }
  EXPECT_EQ(context.Written(), "");
  EXPECT_EQ(context.error(), Error_Cancel);
  iServerList_Describe(nullptr, &list, false);
  EXPECT_EQ(list.count, 1u);
}

TEST(ServerListDescribe, FollowsTheOtherModes) {
  const int64_t before = iMemory_CountLive();
  List list({"ftp://a"});
  ServerList copy = list;
  EXPECT_EQ(Traverse_DataNew(nullptr, DescribeList, &copy), Error_None);
  EXPECT_EQ(copy.count, 1u);
  EXPECT_EQ(Traverse_DataInit(nullptr, DescribeList, &copy), Error_None);
  EXPECT_EQ(Shown(copy), Servers()) << "and nothing is freed";
  EXPECT_EQ(Shown(list), Servers({"ftp://a:21"}));
  EXPECT_EQ(Traverse_DataDelete(nullptr, DescribeList, &list), Error_None);
  EXPECT_EQ(Shown(list), Servers());
  EXPECT_EQ(iMemory_CountLive(), before);
}

// ---- out of memory -----------------------------------------------------------------------------

TEST(ServerListMemory, LeavesACompleteList_WhicheverAllocationFails) {
  FailEveryAllocation([] {
    List list;
    const ErrorCode made = iServerList_New("ftp://a", &list);
    EXPECT_TRUE(made == Error_None || made == Error_Memory);
    EXPECT_EQ(Shown(list), made == Error_None ? Servers({"ftp://a:21"}) : Servers());
    if (made != Error_None) return;
    bool isAnyAdded = false;
    const ErrorCode added = iServerList_AddMirrors(&list, "ftp://b;ftp://a;x;ftp://c", &isAnyAdded);
    EXPECT_TRUE(added == Error_None || added == Error_Memory);
    EXPECT_EQ(isAnyAdded, list.count > 1);
    if (added == Error_None) {
      EXPECT_EQ(Shown(list), Servers({"ftp://a:21", "ftp://b:21", "ftp://c:21"}));
    }
    Shown(list);
  });
}

TEST(ServerListMemory, GivesMemory_WhicheverAllocationOfAReadFails) {
  const std::string bytes = Header(3) + Stored(" ftp://a") + Stored("!ftp://b") + Stored(" ftp://c");
  FailEveryAllocation([&] {
    TestStream stream(bytes);
    Traverse* traverse = Traverse_New(0, stream.stream());
    if (traverse == nullptr) return;
    List list;
    const ErrorCode status = Traverse_DataRead(traverse, DescribeList, &list);
    EXPECT_TRUE(status == Error_None || status == Error_Memory) << status;
    if (status == Error_None) {
      EXPECT_EQ(Shown(list), Servers({"ftp://a:21", "!ftp://b:21", "ftp://c:21"}));
    }
    Shown(list);
    Traverse_Delete(traverse);
  });
}

}  // namespace
