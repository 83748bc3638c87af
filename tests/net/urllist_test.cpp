// Lists of servers in records: the bytes that are written, the layouts that are read, and what damaged
// records do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "net/urllist_internal.h"
#include "os/core/memory_testing.h"
#include "os/text/texthash_testing.h"
#include "qz/error.h"
#include "qz/memory.h"
#include "tests/support/fail_allocation.h"
#include "tests/traverse/formats_page_table.h"
#include "tests/traverse/traverse_fixture.h"

namespace {

// A list that frees itself.
struct List : URLList {
  List() : URLList{} {}
  ~List() { iURLList_Delete(this); }
  List(const List&) = delete;
  List& operator=(const List&) = delete;

  // Adds a group with these URLs.
  List& Group() {
    EXPECT_NE(iURLList_NewGroup(this), nullptr);
    return *this;
  }
  List& URL(uint32_t flags, const std::string& urls) {
    EXPECT_EQ(iURLList_Add(last, flags, urls.c_str()), Error_None);
    return *this;
  }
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

std::string Shown(uint32_t flags) {
  char text[16];
  snprintf(text, sizeof text, "%X", static_cast<unsigned>(flags));
  return text;
}

// A group as "any FLAGS, all FLAGS, COUNT: FLAGS URL, FLAGS URL".
std::string Shown(const URLListGroup& group) {
  std::string text = "any " + Shown(group.anyFlags) + ", all " + Shown(group.allFlags) + ", " +
                     std::to_string(group.count) + ":";
  for (const URLListEntry* entry = group.first; entry != nullptr; entry = entry->next)
    text += " " + Shown(entry->flags) + " " + Shown(entry->url);
  return text;
}

std::vector<std::string> Shown(const URLList& list) {
  std::vector<std::string> groups;
  for (const URLListGroup* group = list.first; group != nullptr; group = group->next)
    groups.push_back(Shown(*group));
  EXPECT_EQ(list.count, groups.size());
  return groups;
}

using Groups = std::vector<std::string>;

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

// "vrxs", version 2, one group, `further` entries after the first.
std::string OneGroup(uint32_t further) {
  return "vrxs" + Number(2) + Number(1) + Number(further);
}

std::string Version1(uint32_t further) {
  return "vrxs" + Number(1) + Number(further);
}

// A URL text of that many bytes.
std::string LongURL(size_t size) {
  const std::string begin = "ftp://a/";
  return begin + std::string(size - begin.size(), 'x');
}

// ---- writing -------------------------------------------------------------------------------------

TEST(URLListWrite, WritesEachGroupWithItsCount) {
  List list;
  list.Group().URL(1, "ftp://a/x").URL(0x80000000, "http://b:8080");
  list.Group().URL(0xFFFFFFFF, "file:///c");
  Context context;
  EXPECT_EQ(iURLList_Write(context.traverse(), &list), Error_None);
  EXPECT_EQ(context.Written(),
            "76 72 78 73 02 00 00 00 02 00 00 00 "
            "02 00 00 00 "
            "01 00 00 00 0A 00 00 00 66 74 70 3A 2F 2F 61 2F 78 00 "
            "00 00 00 80 0E 00 00 00 68 74 74 70 3A 2F 2F 62 3A 38 30 38 30 00 "
            "01 00 00 00 "
            "FF FF FF FF 0A 00 00 00 66 69 6C 65 3A 2F 2F 2F 63 00");
  EXPECT_EQ(context.error(), Error_None);
}

TEST(URLListWrite, ReversesNumbersInNetworkOrder) {
  List list;
  list.Group().URL(0x80000001, "ftp://a");
  Context context("", Order::Network);
  EXPECT_EQ(iURLList_Write(context.traverse(), &list), Error_None);
  EXPECT_EQ(context.Written(),
            "73 78 72 76 00 00 00 02 00 00 00 01 00 00 00 01 "
            "80 00 00 01 00 00 00 08 66 74 70 3A 2F 2F 61 00");
}

TEST(URLListWrite, WritesTheFormattedText) {
  List list;
  list.Group().URL(0, " HTTP://u%3B:p@h:80/a%20b/ ");
  Context context;
  EXPECT_EQ(iURLList_Write(context.traverse(), &list), Error_None);
  EXPECT_EQ(context.bytes().written(),
            "vrxs" + Number(2) + Number(1) + Number(1) + Number(0) + Stored("HTTP://u%3B:p@h/a%20b/"));
}

TEST(URLListWrite, WritesEmptyListsAndGroups) {
  List list;
  Context none;
  EXPECT_EQ(iURLList_Write(none.traverse(), &list), Error_None);
  EXPECT_EQ(none.Written(), "76 72 78 73 02 00 00 00 00 00 00 00");
  list.Group().Group().URL(5, "ftp://a");
  Context empty;
  EXPECT_EQ(iURLList_Write(empty.traverse(), &list), Error_None);
  EXPECT_EQ(empty.Written(),
            "76 72 78 73 02 00 00 00 02 00 00 00 00 00 00 00 01 00 00 00 "
            "05 00 00 00 08 00 00 00 66 74 70 3A 2F 2F 61 00");
}

TEST(URLListWrite, TakesTextsOfUpTo1023Bytes) {
  List list;
  list.Group().URL(7, LongURL(1023));
  Context context;
  EXPECT_EQ(iURLList_Write(context.traverse(), &list), Error_None);
  EXPECT_EQ(context.bytes().written(),
            "vrxs" + Number(2) + Number(1) + Number(1) + Number(7) + Number(1024) + LongURL(1023) + '\0');
}

TEST(URLListWrite, WritesNothing_WhenATextIsTooLong) {
  List list;
  list.Group().URL(0, "ftp://a");
  list.Group().URL(0, "ftp://b").URL(0, LongURL(1024));
  Context context;
  EXPECT_EQ(iURLList_Write(context.traverse(), &list), Error_Exceed);
  EXPECT_EQ(context.Written(), "");
  EXPECT_EQ(context.error(), Error_Exceed);
}

TEST(URLListWrite, CountsTheEscapesOfATextThatIsTooLong) {
  List list;
  list.Group().URL(0, "ftp://a/" + std::string(400, ' ') + "x");
  Context context;
  EXPECT_EQ(iURLList_Write(context.traverse(), &list), Error_Exceed);
  EXPECT_EQ(context.Written(), "");
}

TEST(URLListWrite, GivesInvalid_WhenThereIsNoListOrProtocol) {
  List list;
  EXPECT_EQ(iURLList_Write(nullptr, &list), Error_Invalid);
  EXPECT_EQ(iURLList_Write(nullptr, nullptr), Error_Invalid);
  Context context;
  EXPECT_EQ(iURLList_Write(context.traverse(), nullptr), Error_Invalid);
  EXPECT_EQ(context.error(), Error_Invalid);

  list.Group().URL(0, "ftp://a").URL(0, "ftp://b");
  list.first->last->url.protocol = nullptr;
  Context another;
  EXPECT_EQ(iURLList_Write(another.traverse(), &list), Error_Invalid);
  EXPECT_EQ(another.error(), Error_Invalid);
  EXPECT_EQ(another.Written(), "");
}

TEST(URLListWrite, GivesEnded_WhereverTheStreamTakesNoMore) {
  List list;
  list.Group().URL(1, "ftp://a").URL(2, "ftp://b");
  for (size_t size = 0; size < 48; ++size) {
    Context context;
    context.bytes().LimitWrites(size, Error_Exceed);
    EXPECT_EQ(iURLList_Write(context.traverse(), &list), Error_Ended) << size;
    EXPECT_EQ(context.error(), Error_Ended) << size;
    EXPECT_LE(context.bytes().written().size(), size);
  }
  Context context;
  context.bytes().LimitWrites(48, Error_Exceed);
  EXPECT_EQ(iURLList_Write(context.traverse(), &list), Error_None);
}

TEST(URLListWrite, WritesNothing_WhenTheTraverseHasStopped) {
  List list;
  list.Group().URL(1, LongURL(1024));
  Context context;
  Traverse_SetError(context.traverse(), Error_Cancel);
  EXPECT_EQ(iURLList_Write(context.traverse(), &list), Error_Cancel);
  EXPECT_EQ(iURLList_Write(context.traverse(), nullptr), Error_Cancel);
  EXPECT_EQ(context.error(), Error_Cancel);
  EXPECT_EQ(context.Written(), "");
}

TEST(URLListWrite, LeavesTheModeAsItWas) {
  List list;
  Context context;
  EXPECT_EQ(iURLList_Write(context.In(TraverseMode_Read), &list), Error_None);
  EXPECT_EQ(Traverse_GetMode(context.traverse()), TraverseMode_Read);
}

// ---- reading version 2 -----------------------------------------------------------------------------

TEST(URLListRead, ReadsAFirstEntryAndAsManyMoreAsTheCountSays) {
  Context context(
      "76 72 78 73 02 00 00 00 01 00 00 00 02 00 00 00 "
      "03 00 00 00 0A 00 00 00 66 74 70 3A 2F 2F 61 2F 78 00 "
      "01 00 00 80 0E 00 00 00 68 74 74 70 3A 2F 2F 62 3A 38 30 38 30 00 "
      "05 00 00 00 0A 00 00 00 66 69 6C 65 3A 2F 2F 2F 63 00 "
      "AA BB");
  List list;
  EXPECT_EQ(iURLList_Read(context.traverse(), &list), Error_None);
  EXPECT_EQ(Shown(list),
            Groups({"any 80000007, all 1, 3: 3 ftp://a:21/x 80000001 http://b:8080 5 file://:0/c"}));
  EXPECT_EQ(context.Rest(), "AA BB");
  EXPECT_EQ(context.error(), Error_None);
}

TEST(URLListRead, ReversesNumbersInNetworkOrder) {
  Context context(
      "73 78 72 76 00 00 00 02 00 00 00 01 00 00 00 01 "
      "80 00 00 01 00 00 00 08 66 74 70 3A 2F 2F 61 00 "
      "00 00 00 02 00 00 00 08 66 74 70 3A 2F 2F 62 00",
      Order::Network);
  List list;
  EXPECT_EQ(iURLList_Read(context.traverse(), &list), Error_None);
  EXPECT_EQ(Shown(list), Groups({"any 80000003, all 0, 2: 80000001 ftp://a:21 2 ftp://b:21"}));
  EXPECT_EQ(context.Rest(), "");
}

TEST(URLListRead, DoesNotReadAWrittenList) {
  for (const int groupCount : {1, 2, 3}) {
    for (const char* urls : {"ftp://a", "ftp://a;ftp://b", "ftp://a;ftp://b;ftp://c"}) {
      List written;
      for (int i = 0; i < groupCount; ++i) written.Group().URL(1, urls);
      Context out;
      ASSERT_EQ(iURLList_Write(out.traverse(), &written), Error_None);
      Context in(Hex(out.bytes().written()));
      List list;
      EXPECT_EQ(iURLList_Read(in.traverse(), &list), Error_Ended) << groupCount << " groups of " << urls;
      EXPECT_EQ(Shown(list), Groups({}));
    }
  }
}

TEST(URLListRead, RefusesAGroupCountOfZeroBeforeItReadsOn) {
  Context context("76 72 78 73 02 00 00 00 00 00 00 00 01 00 00 00");
  List list;
  EXPECT_EQ(iURLList_Read(context.traverse(), &list), Error_Invalid);
  EXPECT_EQ(context.error(), Error_Invalid);
  EXPECT_EQ(context.Rest(), "01 00 00 00") << "the count of entries";
}

TEST(URLListRead, RefusesAnEntryCountOfZero) {
  for (const char* hex :
       {"76 72 78 73 02 00 00 00 01 00 00 00 00 00 00 00 AA", "76 72 78 73 01 00 00 00 00 00 00 00 AA"}) {
    Context context(hex);
    List list;
    EXPECT_EQ(iURLList_Read(context.traverse(), &list), Error_Invalid);
    EXPECT_EQ(context.error(), Error_Invalid);
    EXPECT_EQ(context.Rest(), "AA");
    EXPECT_EQ(Shown(list), Groups({}));
  }
}

TEST(URLListRead, ReadsASecondGroupUntilTheStreamEnds) {
  // The first group has two entries; whatever follows belongs to the second.
  for (const int entries : {3, 4, 40}) {
    std::string bytes = "vrxs" + Number(2) + Number(2) + Number(1);
    for (int i = 0; i < entries; ++i) bytes += Number(1) + Stored("ftp://h" + std::to_string(i));
    Context context(Hex(bytes));
    List list;
    EXPECT_EQ(iURLList_Read(context.traverse(), &list), Error_Ended);
    EXPECT_EQ(context.error(), Error_Ended);
    EXPECT_EQ(context.Rest(), "");
    EXPECT_EQ(Shown(list), Groups({})) << "what was read of it is gone";
  }
}

TEST(URLListRead, RefusesAnotherTag) {
  Context context("76 72 78 63 02 00 00 00 01 00 00 00 01 00 00 00");
  List list;
  EXPECT_EQ(iURLList_Read(context.traverse(), &list), Error_NotFound);
  EXPECT_EQ(context.error(), Error_NotFound);
  EXPECT_EQ(context.Rest(), "02 00 00 00 01 00 00 00 01 00 00 00");
}

TEST(URLListRead, RefusesOtherVersions) {
  for (const char* version : {"00 00 00 00", "03 00 00 00", "FF FF FF FF"}) {
    Context context("76 72 78 73 " + std::string(version) + " 01 00 00 00 01 00 00 00");
    List list;
    EXPECT_EQ(iURLList_Read(context.traverse(), &list), Error_NotFound) << version;
    EXPECT_EQ(context.error(), Error_NotFound);
    EXPECT_EQ(context.Rest(), "01 00 00 00 01 00 00 00");
  }
}

// ---- reading version 1 -----------------------------------------------------------------------------

TEST(URLListRead, ReadsVersion1AsOneGroupWithMarkers) {
  Context context(
      "76 72 78 73 01 00 00 00 02 00 00 00 "
      "0B 00 00 00 20 66 74 70 3A 2F 2F 61 2F 78 00 "
      "09 00 00 00 21 66 74 70 3A 2F 2F 62 00 "
      "09 00 00 00 78 66 74 70 3A 2F 2F 63 00 "
      "AA");
  List list;
  EXPECT_EQ(iURLList_Read(context.traverse(), &list), Error_None);
  EXPECT_EQ(Shown(list), Groups({"any FFFFFFFF, all 0, 3: 0 ftp://a:21/x FFFFFFFF ftp://b:21 0 ftp://c:21"}));
  EXPECT_EQ(context.Rest(), "AA");
}

TEST(URLListRead, SkipsTheFirstCharacterOfVersion1_WhateverItIs) {
  // The first text lacks its marker and loses a letter; the second begins with two.
  Context context(Hex(Version1(1) + Stored("http://a") + Stored("!!ftp://b")));
  List list;
  EXPECT_EQ(iURLList_Read(context.traverse(), &list), Error_None);
  EXPECT_EQ(Shown(list), Groups({"any 0, all 0, 0:"}));

  Context cut(Hex(Version1(1) + Stored("fftp://a") + Stored("!file://b")));
  List known;
  EXPECT_EQ(iURLList_Read(cut.traverse(), &known), Error_None);
  EXPECT_EQ(Shown(known), Groups({"any FFFFFFFF, all 0, 2: 0 ftp://a:21 FFFFFFFF file://:0b"}));
}

TEST(URLListRead, TakesNothingBehindAnEmptyTextOfVersion1) {
  // Length 0; a terminator alone; a terminator with a URL behind it.
  Context context(Hex(Version1(2) + Number(0) + Stored("") + Stored(std::string("\0ftp://a", 8))));
  List list;
  EXPECT_EQ(iURLList_Read(context.traverse(), &list), Error_None);
  EXPECT_EQ(Shown(list), Groups({"any 0, all 0, 0:"}));
  EXPECT_EQ(context.Rest(), "");
}

TEST(URLListRead, GivesEveryURLOfATextOfVersion1ItsMarker) {
  Context context(Hex(Version1(1) + Stored("!ftp://a;ftp://b;!ftp://c") + Stored("!")));
  List list;
  EXPECT_EQ(iURLList_Read(context.traverse(), &list), Error_None);
  EXPECT_EQ(Shown(list), Groups({"any FFFFFFFF, all FFFFFFFF, 2: FFFFFFFF ftp://a:21 FFFFFFFF ftp://b:21"}));
}

// ---- texts -----------------------------------------------------------------------------------------

TEST(URLListRead, SplitsATextAtSemicolons) {
  Context context(Hex(OneGroup(1) + Number(2) + Stored("ftp://a; http://b/x ;;no url;://;ftp://c;") +
                      Number(4) + Stored("ftp://d%3Be")));
  List list;
  EXPECT_EQ(iURLList_Read(context.traverse(), &list), Error_None);
  EXPECT_EQ(Shown(list),
            Groups({"any 6, all 0, 4: 2 ftp://a:21 2 http://b:80/x 2 ftp://c:21 4 ftp://d;e:21"}));
}

TEST(URLListRead, DropsAURLThatItsGroupHasAlready) {
  Context context(Hex(OneGroup(3) + Number(6) + Stored("ftp://u:p@a/x;ftp://u:p@a/x") + Number(3) +
                      Stored("ftp://u:p@a:21/%78") + Number(2) + Stored("ftp://b") + Number(8) +
                      Stored("ftp://u:p@a/x")));
  List list;
  EXPECT_EQ(iURLList_Read(context.traverse(), &list), Error_None);
  EXPECT_EQ(Shown(list), Groups({"any 6, all 2, 2: 6 ftp://u:p@a:21/x 2 ftp://b:21"}))
      << "the flags of what was dropped do not count";
}

TEST(URLListRead, KeepsURLsThatDifferInOnePart) {
  const std::string urls =
      "ftp://u:p@a/x;FTP://u:p@a/x;ftp://v:p@a/x;ftp://u:q@a/x;ftp://u@a/x;ftp://a/x;ftp://u:p@b/x;"
      "ftp://u:p@a:22/x;ftp://u:p@a/y;ftp://u:p@a;ftp://@a/x;ftp://u:@a/x;file://a;file://";
  Context context(Hex(OneGroup(1) + Number(0) + Stored(urls) + Number(1) + Stored(urls)));
  List list;
  EXPECT_EQ(iURLList_Read(context.traverse(), &list), Error_None);
  ASSERT_EQ(list.count, 1u);
  EXPECT_EQ(list.first->count, 14u);
  EXPECT_EQ(list.first->anyFlags, 0u);
}

TEST(URLListRead, KeepsAGroupWithoutAURL) {
  Context context(Hex(OneGroup(1) + Number(7) + Stored("gopher://a") + Number(7) + Number(0)));
  List list;
  EXPECT_EQ(iURLList_Read(context.traverse(), &list), Error_None);
  EXPECT_EQ(Shown(list), Groups({"any 0, all 0, 0:"}));
}

TEST(URLListRead, CombinesTheFlagsOfAGroup) {
  Context context(Hex(OneGroup(2) + Number(0x11) + Stored("ftp://a") + Number(0x31) + Stored("ftp://b") +
                      Number(0x51) + Stored("ftp://c")));
  List list;
  EXPECT_EQ(iURLList_Read(context.traverse(), &list), Error_None);
  EXPECT_EQ(list.first->anyFlags, 0x71u);
  EXPECT_EQ(list.first->allFlags, 0x11u);
}

TEST(URLListRead, ReadsATextOf1024BytesWhole) {
  const std::string text = LongURL(1023);
  const std::string path = ":21" + text.substr(7);
  // In the middle and at the end, where Error_Exceed would be left.
  Context context(Hex(OneGroup(2) + Number(1) + Stored(text) + Number(2) + Stored("ftp://b") + Number(4) +
                      Stored(LongURL(1022) + "y")));
  List list;
  EXPECT_EQ(iURLList_Read(context.traverse(), &list), Error_None);
  EXPECT_EQ(context.error(), Error_None);
  EXPECT_EQ(Shown(list), Groups({"any 7, all 0, 3: 1 ftp://a" + path + " 2 ftp://b:21 4 ftp://a" +
                                 path.substr(0, path.size() - 1) + "y"}));
}

TEST(URLListRead, EndsATextOf1024BytesThatHasNoTerminator) {
  Context context(Hex(OneGroup(1) + Number(1) + Number(1024) + LongURL(1024) + Number(2) + Number(1024) +
                      LongURL(1023) + "y"));
  List list;
  EXPECT_EQ(iURLList_Read(context.traverse(), &list), Error_None);
  ASSERT_EQ(list.first->count, 2u);
  EXPECT_EQ(std::string(list.first->first->url.path), "/" + std::string(1016, 'x'));
  EXPECT_EQ(std::string(list.first->last->url.path), "/" + std::string(1015, 'x') + "y");
}

TEST(URLListRead, LosesTheRestOfTheStream_WhenATextIsLonger) {
  Context context(
      Hex(OneGroup(1) + Number(1) + Stored(LongURL(1024)) + Number(2) + Stored("ftp://b") + "more"));
  List list;
  EXPECT_EQ(iURLList_Read(context.traverse(), &list), Error_Ended);
  EXPECT_EQ(context.Rest(), "");
  EXPECT_EQ(Shown(list), Groups({}));
}

TEST(URLListRead, GoesOnBehindALengthThatLeavesLittleToSkip) {
  // 1024 bytes of the text, then 2^32 + 1024 - 0xFFFFFFFF = 1025 bytes that are skipped.
  Context context(Hex(OneGroup(1) + Number(1) + Number(0xFFFFFFFF) + LongURL(1024) + std::string(1025, 'z') +
                      Number(2) + Stored("ftp://b")));
  List list;
  EXPECT_EQ(iURLList_Read(context.traverse(), &list), Error_None);
  ASSERT_EQ(list.first->count, 2u);
  EXPECT_EQ(std::string(list.first->first->url.path), "/" + std::string(1016, 'x'));
  EXPECT_EQ(context.Rest(), "");
}

// ---- inside a record -------------------------------------------------------------------------------

TEST(URLListRead, IsAPartOfARecord) {
  Context context(Hex(Number(11) + OneGroup(1) + Number(1) + Stored("ftp://a") + Number(0) +
                      Stored("ftp://b") + Number(22)));
  List list;
  uint32_t before = 0;
  uint32_t after = 0;
  EXPECT_EQ(DataRead(context.traverse(),
                     [&](Traverse* traverse) {
                       Traverse_Uns32(traverse, &before);
                       iURLList_Read(traverse, &list);
                       Traverse_Uns32(traverse, &after);
                     }),
            Error_None);
  EXPECT_EQ(before, 11u);
  EXPECT_EQ(Shown(list), Groups({"any 1, all 0, 2: 1 ftp://a:21 0 ftp://b:21"}));
  EXPECT_EQ(after, 22u);
}

TEST(URLListRead, StopsTheRecordThatItFailsIn) {
  Context context(Hex("vrxs" + Number(2) + Number(0) + Number(22)));
  List list;
  uint32_t after = 7;
  EXPECT_EQ(DataRead(context.traverse(),
                     [&](Traverse* traverse) {
                       EXPECT_EQ(iURLList_Read(traverse, &list), Error_Invalid);
                       Traverse_Uns32(traverse, &after);
                     }),
            Error_Invalid);
  EXPECT_EQ(after, 7u);
  EXPECT_EQ(context.Rest(), "16 00 00 00");
}

TEST(URLListRead, LeavesTheListToTheCaller_WhenALaterFieldFails) {
  Context context(Hex(OneGroup(1) + Number(1) + Stored("ftp://a") + Number(0) + Stored("ftp://b")));
  const int64_t before = iMemory_CountLive();
  URLList list = {};
  uint32_t after = 0;
  EXPECT_EQ(DataRead(context.traverse(),
                     [&](Traverse* traverse) {
                       iURLList_Read(traverse, &list);
                       Traverse_Uns32(traverse, &after);
                     }),
            Error_Ended);
  EXPECT_EQ(Shown(list), Groups({"any 1, all 0, 2: 1 ftp://a:21 0 ftp://b:21"}));
  iURLList_Delete(&list);
  EXPECT_EQ(iMemory_CountLive(), before);
}

TEST(URLListRead, ReadsNothing_WhenTheTraverseHasStopped) {
  Context context(Hex(OneGroup(1)));
  Traverse_SetError(context.traverse(), Error_Cancel);
  List list;
  EXPECT_EQ(iURLList_Read(context.traverse(), &list), Error_Cancel);
  EXPECT_EQ(iURLList_Read(context.traverse(), nullptr), Error_Cancel);
  EXPECT_EQ(context.error(), Error_Cancel);
  EXPECT_EQ(context.Rest(), Hex(OneGroup(1)));
}

TEST(URLListRead, LeavesModeAndErrorAsTheyWere_WhenItSucceeds) {
  Context context(Hex(OneGroup(1) + Number(1) + Stored("ftp://a") + Number(0) + Stored("ftp://b")));
  Traverse_SetError(context.traverse(), Error_Exceed);
  List list;
  EXPECT_EQ(iURLList_Read(context.In(TraverseMode_Write), &list), Error_None);
  EXPECT_EQ(Traverse_GetMode(context.traverse()), TraverseMode_Write);
  EXPECT_EQ(context.error(), Error_Exceed);
}

TEST(URLListRead, GivesInvalid_WhenAnArgumentIsNull) {
  URLList list = {nullptr, nullptr, 5};
  EXPECT_EQ(iURLList_Read(nullptr, &list), Error_Invalid);
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(iURLList_Read(nullptr, nullptr), Error_Invalid);
  Context context;
  EXPECT_EQ(iURLList_Read(context.traverse(), nullptr), Error_Invalid);
  EXPECT_EQ(context.error(), Error_Invalid);
}

// ---- adding and deleting ---------------------------------------------------------------------------

TEST(URLList, AppendsOnlyWhatAGroupDoesNotHave) {
  List list;
  list.Group().URL(0, "ftp://a").URL(0, "ftp://a;ftp://b;ftp://a");
  list.Group().URL(1, "ftp://a");
  EXPECT_EQ(Shown(list),
            Groups({"any 0, all 0, 2: 0 ftp://a:21 0 ftp://b:21", "any 1, all 1, 1: 1 ftp://a:21"}));
}

TEST(URLList, IsEmptyAfterItsDeletion) {
  const int64_t before = iMemory_CountLive();
  URLList list = {};
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(iURLList_Add(iURLList_NewGroup(&list), 1, "ftp://a;ftp://b"), Error_None);
  iURLList_Delete(&list);
  EXPECT_EQ(iMemory_CountLive(), before);
  EXPECT_EQ(Shown(list), Groups({}));
  EXPECT_EQ(list.last, nullptr);
  iURLList_Delete(&list);
  iURLList_Delete(nullptr);
}

TEST(URLList, HoldsMoreURLsThanAHashTable) {
  List list;
  list.Group();
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 70000; ++i)
      ASSERT_EQ(iURLList_Add(list.first, 1, ("ftp://h" + std::to_string(i)).c_str()), Error_None);
  EXPECT_EQ(list.first->count, 70000u);
  EXPECT_EQ(Shown(list.first->last->url), "ftp://h69999:21");
  EXPECT_GE(list.first->bucketCount, 70000u) << "looking for a URL takes the same time in a long list";
  int64_t count = 0;
  for (const URLListEntry* entry = list.first->first; entry != nullptr; entry = entry->next) ++count;
  EXPECT_EQ(count, 70000);
}

TEST(URLList, SpreadsItsURLsOverTheBuckets) {
  // Every part of a URL counts.
  List list;
  list.Group();
  for (int i = 0; i < 200; ++i) {
    const std::string number = std::to_string(i);
    list.URL(0, "ftp://h:" + number + ";ftp://h" + number + ";ftp://u" + number + "@h;ftp://u:" + number +
                    "@h;ftp://h/" + number);
  }
  ASSERT_EQ(list.first->count, 1000u);
  ASSERT_EQ(list.first->bucketCount, 1024u);
  uint32_t longest = 0;
  for (uint32_t i = 0; i < list.first->bucketCount; ++i) {
    uint32_t length = 0;
    for (const URLListEntry* entry = list.first->buckets[i]; entry != nullptr; entry = entry->nextInBucket)
      ++length;
    longest = std::max(longest, length);
  }
  EXPECT_LE(longest, 10u);
}

TEST(URLList, KeepsDifferentURLsOfTheSameHash) {
  iTextHash_SetSeed(1);
  {
    List list;
    list.Group().URL(0, "ftp://h539599;ftp://h722382");
    EXPECT_EQ(Shown(list), Groups({"any 0, all 0, 2: 0 ftp://h539599:21 0 ftp://h722382:21"}));
    EXPECT_EQ(list.first->first->hash, list.first->last->hash) << "other texts are needed for this test";
  }
  iTextHash_SetSeed(0);
}

TEST(URLList, LeavesAURLOut_WhicheverAllocationFails) {
  int succeeded = 0;
  FailEveryAllocation([&] {
    URLList list = {};
    URLListGroup* group = iURLList_NewGroup(&list);
    if (group == nullptr) {
      EXPECT_EQ(Shown(list), Groups({}));
      return;
    }
    ErrorCode status = Error_None;
    int added = 0;
    // 17 URLs need more buckets than 16.
    for (; added < 17 && status == Error_None; ++added)
      status = iURLList_Add(group, 1, ("ftp://h" + std::to_string(added)).c_str());
    if (status == Error_None) ++succeeded;
    EXPECT_TRUE(status == Error_None || status == Error_Memory) << status;
    EXPECT_EQ(group->count, static_cast<uint32_t>(status == Error_None ? added : added - 1));
    if (status == Error_Memory) {
      EXPECT_EQ(iURLList_Add(group, 1, "ftp://h0"), Error_None) << "the list can still be used";
      EXPECT_EQ(group->count, static_cast<uint32_t>(std::max(1, added - 1)));
    }
    iURLList_Delete(&list);
  });
  EXPECT_EQ(succeeded, 1);
}

TEST(URLListRead, GivesMemoryAndNoList_WhicheverAllocationFails) {
  const std::string bytes =
      Version1(2) + Stored(" ftp://a;ftp://b") + Stored("!ftp://a") + Stored("!ftp://c");
  int succeeded = 0;
  FailEveryAllocation([&] {
    TestStream stream(bytes);
    Traverse* traverse = Traverse_New(0, stream.stream());
    if (traverse == nullptr) return;
    URLList list = {};
    const ErrorCode status = iURLList_Read(traverse, &list);
    EXPECT_EQ(Traverse_GetError(traverse), status);
    if (status == Error_None) {
      ++succeeded;
      EXPECT_EQ(Shown(list),
                Groups({"any FFFFFFFF, all 0, 3: 0 ftp://a:21 0 ftp://b:21 FFFFFFFF ftp://c:21"}));
      iURLList_Delete(&list);
    } else {
      EXPECT_EQ(status, Error_Memory);
      EXPECT_EQ(Shown(list), Groups({}));
    }
    Traverse_Delete(traverse);
  });
  EXPECT_EQ(succeeded, 1);
}

// ---- damaged records -------------------------------------------------------------------------------

// Two records of more than 256 bytes, valid in either order.
std::string ValidRecord(Order order, uint32_t version) {
  const auto number = [&](uint32_t value) {
    std::string bytes = Number(value);
    if (order == Order::Network) std::reverse(bytes.begin(), bytes.end());
    return bytes;
  };
  std::string bytes = number(0x73787276) + number(version);
  if (version == 2) bytes += number(1);
  bytes += number(9);
  for (const char* text : {"!ftp://user:password@host.example/a/long/directory/and/in/it/one/more/and/a/file/"
                           "with/a/long/name.and.extension",
                           " http://b;ftp://c", "!ftp://c", " no", " file:///d", " ftp://e:2121/",
                           "!http://f/g%20h", " ", "!ftp://i", " ftp://j/k?l=m"}) {
    const std::string stored = version == 2 ? text + 1 : text;
    if (version == 2) bytes += number(text[0] == '!' ? 0x12345678 : 1);
    bytes += number(static_cast<uint32_t>(stored.size()) + 1) + stored + '\0';
  }
  return bytes;
}

// Reads the bytes; nothing remains of the list.
ErrorCode ReadRecord(const std::string& bytes, Order order) {
  TestStream stream(bytes);
  Traverse* traverse = Traverse_New(order == Order::Network ? 1 : 0, stream.stream());
  URLList list = {};
  const ErrorCode status = iURLList_Read(traverse, &list);
  if (status != Error_None) {
    EXPECT_EQ(Shown(list), Groups({}));
  }
  iURLList_Delete(&list);
  Traverse_Delete(traverse);
  return status;
}

TEST(URLListHostile, GivesEnded_WhereverARecordIsCut) {
  for (const Order order : kOrders) {
    for (const uint32_t version : {1u, 2u}) {
      const std::string whole = ValidRecord(order, version);
      ASSERT_GE(whole.size(), 256u);
      const int64_t before = iMemory_CountLive();
      for (size_t length = 0; length < whole.size(); ++length) {
        EXPECT_EQ(ReadRecord(whole.substr(0, length), order), Error_Ended) << "cut at " << length;
        ASSERT_EQ(iMemory_CountLive(), before) << "cut at " << length;
      }
      EXPECT_EQ(ReadRecord(whole, order), Error_None);
    }
  }
}

TEST(URLListHostile, GivesACleanStatus_WhicheverBitIsWrong) {
  const std::vector<ErrorCode> clean = {Error_None, Error_NotFound, Error_Invalid, Error_Ended};
  for (const Order order : kOrders) {
    for (const uint32_t version : {1u, 2u}) {
      const std::string whole = ValidRecord(order, version);
      const int64_t before = iMemory_CountLive();
      for (size_t bit = 0; bit < std::min<size_t>(whole.size(), 256) * 8; ++bit) {
        std::string damaged = whole;
        damaged[bit / 8] = static_cast<char>(damaged[bit / 8] ^ (1 << bit % 8));
        const ErrorCode status = ReadRecord(damaged, order);
        EXPECT_NE(std::find(clean.begin(), clean.end(), status), clean.end()) << status << " for bit " << bit;
        if (bit < 32) {
          EXPECT_EQ(status, Error_NotFound) << "the tag";
        }
        ASSERT_EQ(iMemory_CountLive(), before) << "bit " << bit;
      }
    }
  }
}

TEST(URLListHostile, TakesNoMemoryForACount) {
  // Groups, entries, both; what follows is one entry.
  const std::string entry = Number(1) + Stored("ftp://a");
  const std::string records[] = {
      "vrxs" + Number(2) + Number(0xFFFFFFFF) + Number(1) + entry,
      "vrxs" + Number(2) + Number(1) + Number(0xFFFFFFFF) + entry,
      "vrxs" + Number(2) + Number(0xFFFFFFFF) + Number(0xFFFFFFFF) + entry,
      "vrxs" + Number(1) + Number(0xFFFFFFFF) + Stored("!ftp://a"),
      "vrxs" + Number(1) + Number(1) + Number(0xFFFFFFFF) + "!ftp://a",
  };
  for (const std::string& bytes : records) {
    int64_t most = 0;
    FailEveryAllocation([&] {
      EXPECT_NE(ReadRecord(bytes, Order::Plain), Error_None);
      ++most;
    });
    EXPECT_LE(most, 8) << "blocks";
    EXPECT_EQ(ReadRecord(bytes, Order::Plain), Error_Ended);
  }
}

// How many blocks reading a record asks for, all that a context needs included.
int64_t CountAllocations(const std::string& bytes) {
  iMemory_FailAllocation(1000);
  EXPECT_EQ(ReadRecord(bytes, Order::Plain), Error_Ended);
  const int64_t count = 1000 - iMemory_AllocationsUntilFailure();
  iMemory_FailAllocation(0);
  return count;
}

TEST(URLListHostile, AddsNothingOfATextThatComesShort) {
  const std::string begin = OneGroup(1);
  const int64_t withoutEntry = CountAllocations(begin);
  EXPECT_GT(withoutEntry, 0);
  EXPECT_EQ(CountAllocations(begin + Number(1)), withoutEntry);
  EXPECT_EQ(CountAllocations(begin + Number(1) + Number(8) + "ftp://a"), withoutEntry);
  EXPECT_GT(CountAllocations(begin + Number(1) + Number(8) + "ftp://a" + '\0'), withoutEntry);
}

TEST(URLListHostile, GivesEnded_WhenAReadBringsLessThanAsked) {
  const std::string whole = ValidRecord(Order::Plain, 2);
  const int64_t before = iMemory_CountLive();
  for (size_t cut = 1; cut < whole.size(); ++cut) {
    TestStream script{whole.substr(0, cut), whole.substr(cut)};
    Traverse* traverse = Traverse_New(0, script.stream());
    List list;
    const ErrorCode status = iURLList_Read(traverse, &list);
    // Between two reads the cut does not show.
    EXPECT_TRUE(status == Error_Ended || status == Error_None) << status;
    Traverse_Delete(traverse);
    iURLList_Delete(&list);
    ASSERT_EQ(iMemory_CountLive(), before) << "cut at " << cut;
  }
}

// ---- the page that describes the bytes -------------------------------------------------------------

struct PageColumn {
  size_t column;
  Order order;
};
constexpr PageColumn kPageColumns[] = {{kPlainColumn, Order::Plain}, {kNetworkColumn, Order::Network}};

TEST(URLListPage, ShowsWhatIsWritten) {
  for (const PageColumn& page : kPageColumns) {
    List list;
    list.Group().URL(1, "ftp://a/x").URL(0, "http://b:8080");
    list.Group().URL(0, "ftp://a/x");
    Context context("", page.order);
    EXPECT_EQ(iURLList_Write(context.traverse(), &list), Error_None);
    EXPECT_EQ(context.Written(), ColumnBelow("#### Written, version 2", page.column, Side::Writer));
  }
}

TEST(URLListPage, ShowsWhatIsRead) {
  for (const PageColumn& page : kPageColumns) {
    for (const char* heading : {"#### Read, version 2", "#### Read, version 1"}) {
      Context context(ColumnBelow(heading, page.column, Side::Reader), page.order);
      List list;
      EXPECT_EQ(iURLList_Read(context.traverse(), &list), Error_None);
      EXPECT_EQ(Shown(list), Groups({"any FFFFFFFF, all 0, 3: 0 ftp://a:21/x FFFFFFFF ftp://b:21 "
                                     "FFFFFFFF http://c:80"}));
      EXPECT_EQ(context.Rest(), "");
    }
  }
}

}  // namespace
