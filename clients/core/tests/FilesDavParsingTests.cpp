// Paths, hrefs, multistatus documents, HTTP dates, Content-Range values and listing comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "quarro/client/files/DavDiff.hpp"
#include "quarro/client/files/DavMultistatus.hpp"
#include "quarro/client/files/DavPath.hpp"

namespace quarro::client::files {
namespace {

// Feeds literal paths, XML bodies, dates, header values and listings to the WebDAV client's
// parsing and comparison functions, and checks the results against fixed answers, with no server
// running. The multistatus tests assemble bodies with two string helpers and read them whole
// through parseMultistatus, whole under a row limit through readMultistatus, or in pieces through
// MultistatusStream, whose verdict comes from finish and whose reason comes from failure. Rows go
// into a vector the caller owns, so some tests put rows in it first to show that a read appends on
// success and leaves it as it was on refusal.
TEST(DavPathTest, EncodesEveryByteButTheSafeOnes) {
  // The empty path has to come out as the root. Escapes are made per byte in upper-case hex, so
  // the two UTF-8 bytes C3 BC give %C3%BC. A percent sign in the input is plain data and becomes
  // %25, not the start of an escape.
  const std::pair<std::string, std::string> cases[] = {
      {"", "/"},
      {"/", "/"},
      {"/a b", "/a%20b"},
      {"/100%", "/100%25"},
      {"/\xC3\xBC", "/%C3%BC"},
      {"/q?x#y", "/q%3Fx%23y"},
      {"/A-z_0.9~/", "/A-z_0.9~/"},
      {std::string("/\x01\x7f", 3), "/%01%7F"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(encodeDavPath(in), out) << in;
}

TEST(DavPathTest, ReadsServerPaths) {
  // Scheme, host and port are cut off, a trailing slash is dropped except for the root itself, and
  // escapes are decoded with hex digits in either case. An escape that is cut short or has no hex
  // digits stays as it was written instead of failing the whole path.
  const std::pair<std::string, std::string> cases[] = {
      {"https://host:8443/dir/a%20b/", "/dir/a b"},
      {"https://host:8443", "/"},
      {"/a/b/", "/a/b"},
      {"/", "/"},
      {"//", "/"},
      {"/a%2", "/a%2"},
      {"/a%zz", "/a%zz"},
      {"/%c3%bc", "/\xC3\xBC"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(serverPath(in), out) << in;
}

// The href is pasted in as it stands, so a caller passes it already percent-encoded and
// XML-escaped. An empty propstats string makes a response that has nothing but its href.
std::string response(const std::string& href, const std::string& propstats) {
  return "<D:response><D:href>" + href + "</D:href>" + propstats + "</D:response>";
}

// Declares the D prefix that the responses use, so their fragments are well-formed only inside
// this wrapper.
std::string doc(const std::string& responses) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\">" + responses +
         "</D:multistatus>";
}

TEST(DavMultistatusTest, ReadsRowsAndSkipsTheListedDirectory) {
  // The second response has a 200 propstat and a 404 one, and the 9 in the refused one must not
  // replace the 42, whose leading space is tolerated. The propstat of /docs/sub/ has no status and
  // still counts. The last response has no href and must give no row.
  const std::string body =
      doc(response("/docs/",
                   "<D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype></D:prop>"
                   "<D:status>HTTP/1.1 200 OK</D:status></D:propstat>") +
          response("http://h:1/docs/a%20b",
                   "<D:propstat><D:prop><D:getcontentlength> 42</D:getcontentlength>"
                   "<D:getlastmodified>Sun, 06 Nov 1994 08:49:37 GMT</D:getlastmodified>"
                   "<D:getetag>W/\"abc\"</D:getetag><D:resourcetype/></D:prop>"
                   "<D:status>HTTP/1.1 200 OK</D:status></D:propstat>"
                   "<D:propstat><D:prop><D:getcontentlength>9</D:getcontentlength></D:prop>"
                   "<D:status>HTTP/1.1 404 Not Found</D:status></D:propstat>") +
          response("/docs/sub/",
                   "<D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype>"
                   "</D:prop></D:propstat>") +
          response("/docs/bare", "") + "<D:response><D:propstat/></D:response>");
  std::vector<TDavEntry> rows;
  // The request path has no trailing slash while the href of the directory has one. They must
  // still match, or the directory would be listed as its own child.
  ASSERT_TRUE(parseMultistatus(body, "/docs", rows, true));
  ASSERT_EQ(rows.size(), 3u);
  // The tag loses its quotes but keeps the weak marker, so W/"abc" is stored as W/abc. The date is
  // held as Unix seconds.
  EXPECT_EQ(rows[0], (TDavEntry{"a b", false, 42, 784111777, "W/abc"}));
  EXPECT_EQ(rows[1], (TDavEntry{"sub", true, 0, 0, ""}));
  EXPECT_EQ(rows[2], (TDavEntry{"bare", false, 0, 0, ""}));

  rows.clear();
  // With the last argument false the same body gives the opposite choice: the row of the requested
  // path is kept and its children are left out.
  ASSERT_TRUE(parseMultistatus(body, "/docs/", rows, false));
  ASSERT_EQ(rows.size(), 1u) << "asked for the item alone, the item is the only row";
  EXPECT_EQ(rows[0], (TDavEntry{"docs", true, 0, 0, ""}));
}

TEST(DavMultistatusTest, DropsRowsNamedOrPlacedWhereNoChildCanBe) {
  // Names are judged after decoding, since %2E%2E turns into .. and %2F into a slash only then.
  // Placement is judged by whole path segments: /docsx/y merely begins with the same letters as
  // /docs, and /docs/sub/deeper is a grandchild.
  const std::string hostile[] = {
      "/docs/.",
      "/docs/..",
      "/docs/a%00b",
      "/docs/a%0Ab",
      "/docs/a%2Fb",
      "/elsewhere",
      "/elsewhere/x",
      "/docs/sub/deeper",
      "/docsx/y",
      "relative",
      "/",
      "https://h:1/etc/x",
      "https://h:1/docs/%2E%2E",
  };
  std::string responses = response("/docs/", "") + response("/docs/kept", "");
  for (const auto& href : hostile) responses += response(href, "");
  for (const std::string requestPath : {"/docs", "/docs/"}) {
    std::vector<TDavEntry> rows;
    ASSERT_TRUE(parseMultistatus(doc(responses), requestPath, rows, true));
    ASSERT_EQ(rows.size(), 1u) << requestPath;
    EXPECT_EQ(rows[0].name, "kept");
  }
  std::vector<TDavEntry> rows;
  // The decoded href equals the requested path here, so placement is not what drops the row; the
  // line feed in the name is.
  ASSERT_TRUE(parseMultistatus(doc(response("/docs/a%0Ab", "")), "/docs/a\nb", rows, false));
  EXPECT_TRUE(rows.empty()) << "not even when asked for by that name";
}

TEST(DavMultistatusTest, RefusesAListingAboveItsRowLimitWhole) {
  std::string responses;
  for (int i = 0; i < 5; ++i) responses += response("/d/f" + std::to_string(i), "");
  // Two rows are present beforehand. Five children against a limit of 4 must leave exactly these
  // two, not two plus the four that would have fitted.
  std::vector<TDavEntry> rows(2);
  EXPECT_EQ(readMultistatus(doc(responses), "/d", rows, true, 4), MultistatusResult::tooManyRows);
  EXPECT_EQ(rows.size(), 2u) << "nothing is added";
  // The limit counts the rows this read adds, not the size of the vector: five are allowed on top
  // of the two, which gives seven.
  EXPECT_EQ(readMultistatus(doc(responses), "/d", rows, true, 5), MultistatusResult::read);
  EXPECT_EQ(rows.size(), 7u);
}

// A document with what a cut can fall inside: multibyte UTF-8, entities, character references, CDATA,
// comments, prefixes declared on the way, several propstats and a refused one.
std::string awkwardDocument() {
  // The listed directory itself, which gives no row. Each of the 40 rounds below adds one file and
  // one directory, so a listing has 80 rows.
  std::string responses = response("/d/", "");
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    // The literal is split after \x9F because a hex escape takes in every hex digit that follows,
    // and the e of the name is one. The raw bytes E2 98 BA and the reference &#x263A; are the same
    // character, so it must appear twice in the decoded name.
    responses += "<!-- row " + n + " -->" +
                 response(
                     "/d/Gr\xC3\xBC\xC3\x9F"
                     "e%20" +
                         n + "&amp;\xE2\x98\xBA&#x263A;",
                     "<D:propstat><D:prop><D:getcontentlength>" + n +
                         "</D:getcontentlength><D:getetag><![CDATA[\"t-" + n +
                         "\"]]></D:getetag><D:getlastmodified>Sun, 06 Nov 1994 08:49:37 "
                         "GMT</D:getlastmodified></D:prop><D:status>HTTP/1.1 200 OK</D:status>"
                         "</D:propstat><D:propstat><D:prop><D:getcontentlength>999"
                         "</D:getcontentlength></D:prop><D:status>HTTP/1.1 404 Not Found"
                         "</D:status></D:propstat>");
    // Binds a different prefix to the same namespace on the response element itself. &#x2D; is a
    // hyphen, so round 1 gives the directory sub-1.
    responses += "<x:response xmlns:x=\"DAV:\"><x:href>/d/sub&#x2D;" + n +
                 "/</x:href><x:propstat><x:prop><x:resourcetype><x:collection/></x:resourcetype>"
                 "</x:prop></x:propstat></x:response>";
  }
  return doc(responses);
}

TEST(DavMultistatusTest, ADocumentReadInPiecesCutAnywhereGivesTheRowsOfTheWhole) {
  const std::string body = awkwardDocument();
  std::vector<TDavEntry> whole;
  ASSERT_TRUE(parseMultistatus(body, "/d", whole, true));
  ASSERT_EQ(whole.size(), 80u);
  EXPECT_EQ(whole[0].name,
            "Gr\xC3\xBC\xC3\x9F"
            "e 0&\xE2\x98\xBA\xE2\x98\xBA");
  // Files are at even positions and directories at odd ones, so position 2 is the file of round 1.
  // Its size must be 1, not the 999 of the refused propstat.
  EXPECT_EQ(whole[2].size, 1u);
  EXPECT_EQ(whole[2].etag, "t-1");
  EXPECT_EQ(whole[2].mtimeUnix, 784111777);
  EXPECT_TRUE(whole[3].isDirectory);
  EXPECT_EQ(whole[3].name, "sub-1");
  // A cut of 1 splits every multibyte character, entity and tag, while the longer ones end pieces
  // at changing places in the markup.
  const std::size_t cuts[] = {1, 2, 3, 7, 64, 4093};
  for (const std::size_t cut : cuts) {
    // The two rows put in first must survive, which is why the comparison below starts at the
    // third.
    std::vector<TDavEntry> rows(2);
    MultistatusStream stream("/d", true, rows, {});
    // substr stops at the end of the body, so the last piece may be shorter than the cut.
    for (std::size_t at = 0; at < body.size(); at += cut)
      ASSERT_TRUE(stream.feed(std::string_view(body).substr(at, cut))) << cut;
    ASSERT_EQ(stream.finish(), MultistatusResult::read) << cut;
    ASSERT_EQ(rows.size(), whole.size() + 2) << cut;
    EXPECT_TRUE(std::equal(whole.begin(), whole.end(), rows.begin() + 2)) << cut;
  }
}

TEST(DavMultistatusTest, ADocumentBeyondItsBoundsIsRefusedWholeAndSaysWhy) {
  const std::string good = response("/d/a", "") + response("/d/b", "");
  struct Case {
    std::string body;
    // Each case sets at most one bound and leaves the others at their defaults, so the refusal can
    // be tied to that bound.
    MultistatusLimits limits;
    MultistatusResult result;
    std::string why;
  } cases[] = {
      {doc(good + response("/d/c", "")), {.rows = 2}, MultistatusResult::tooManyRows, "more than 2 rows"},
      {doc(good) + std::string(5000, ' '),
       {.bytes = 4096},
       MultistatusResult::tooLarge,
       "the document is larger than 4096 bytes"},
      {doc(good + response("/d/" + std::string(5000, 'x'), "")),
       {.rowBytes = 4096},
       MultistatusResult::tooLarge,
       "a response is larger than 4096 bytes"},
      {doc(good + response(
                      "/d/c", std::string(300, ' ') +
                                  [] {
                                    // 300 empty elements of 13 characters make 3900 bytes, and the
                                    // 300 spaces before them bring the row past 4096. No single
                                    // piece of it is that large, so the bound must hold for the
                                    // sum over a response.
                                    std::string many;
                                    for (int i = 0; i < 300; ++i) many += "<D:propstat/>";
                                    return many;
                                  }())),
       {.rowBytes = 4096},
       MultistatusResult::tooLarge,
       "a response is larger than 4096 bytes"},
      {doc(good + "<D:other a=\"" + std::string(5000, 'x') + "\"/>"),
       {.rowBytes = 4096},
       MultistatusResult::tooLarge,
       "more than 4096 bytes without an element's end"},
      {doc(good + "<!--" + std::string(5000, 'x') + "-->"),
       {.rowBytes = 4096},
       MultistatusResult::tooLarge,
       "more than 4096 bytes without an element's end"},
      {doc(good + std::string(64, '\0') + "<a>"),
       {},
       MultistatusResult::unreadable,
       "not well-formed XML (not well-formed (invalid token))"},
      {doc(good +
           [] {
             // 70 levels exceed the bound of 64 although every element is closed properly, so
             // depth alone causes the refusal.
             std::string deep;
             for (int i = 0; i < 70; ++i) deep += "<D:x>";
             for (int i = 0; i < 70; ++i) deep += "</D:x>";
             return deep;
           }()),
       {},
       MultistatusResult::tooLarge,
       "elements nest deeper than 64"},
  };
  for (const auto& c : cases) {
    // Pieces smaller than the bounds, as a reply arrives.
    for (const std::size_t cut : {1, 1000}) {
      std::vector<TDavEntry> rows(1);
      MultistatusStream stream("/d", true, rows, c.limits);
      // The result of feed is not looked at, and pieces keep coming after the bound is passed. The
      // reason must still be there when finish is called.
      for (std::size_t at = 0; at < c.body.size(); at += cut)
        stream.feed(std::string_view(c.body).substr(at, cut));
      EXPECT_EQ(stream.finish(), c.result) << c.why;
      EXPECT_EQ(stream.failure(), c.why);
      EXPECT_EQ(rows.size(), 1u) << "the rows read before are taken back: " << c.why;
    }
  }
  // The same documents within their bounds are read.
  std::vector<TDavEntry> rows;
  // Three rows at a limit of 3 are accepted: the bound is the highest count allowed, not the first
  // one refused.
  EXPECT_EQ(readMultistatus(doc(good + response("/d/c", "")), "/d", rows, true, 3), MultistatusResult::read);
}

TEST(DavMultistatusTest, MatchesLocalNamesWhateverThePrefix) {
  const std::string body =
      "<multistatus xmlns=\"DAV:\"><response><href>/x</href><propstat><prop>"
      "<getcontentlength>18446744073709551616</getcontentlength></prop></propstat></response>"
      "<d:response xmlns:d=\"DAV:\"><d:href>/y</d:href></d:response></multistatus>";
  std::vector<TDavEntry> rows;
  ASSERT_TRUE(parseMultistatus(body, "/", rows, true));
  ASSERT_EQ(rows.size(), 2u);
  // The body gives 2^64, one more than 64 bits can hold. The size stops at the maximum instead of
  // wrapping round to 0.
  EXPECT_EQ(rows[0].size, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(rows[1].name, "y");
}

TEST(DavMultistatusTest, TheShareRootIsNeverARow) {
  std::vector<TDavEntry> rows;
  // Asking for the item alone would normally return its row, but the root has no last segment to
  // take a name from.
  ASSERT_TRUE(parseMultistatus(doc(response("/", "")), "/", rows, false));
  EXPECT_TRUE(rows.empty());
}

TEST(DavMultistatusTest, RefusesOtherDocuments) {
  // The third body has the right root element but never closes it, so a reply that was cut off is
  // refused and not read as an empty listing.
  for (const std::string body : {"", "<html/>", "<D:multistatus xmlns:D=\"DAV:\">", "plain"}) {
    std::vector<TDavEntry> rows;
    EXPECT_FALSE(parseMultistatus(body, "/", rows, true)) << body;
    EXPECT_TRUE(rows.empty());
  }
}

TEST(DavDateTest, ReadsOnlyTheImfFixdateForm) {
  // Zero stands for no usable date, so the epoch itself and times before 1970 cannot be told apart
  // from garbage. The zone may be missing, but the two older HTTP date forms are not read.
  const std::pair<std::string, std::int64_t> cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Sun, 06 Nov 1994 08:49:37", 784111777},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 0},
      {"Sun Nov  6 08:49:37 1994", 0},
      {"Wed, 31 Dec 1969 23:59:59 GMT", 0},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"", 0},
      {"garbage", 0},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(parseHttpDate(in), out) << in;
}

TEST(DavRangeTest, ReadsTheStartOfAContentRange) {
  // A start of 0 is a real answer and differs from no value, hence the optional. A range whose end
  // lies before its start is refused, as is one without a total, though the total may be an
  // asterisk.
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {"bytes 100-149/1000", 100},
      {"bytes 0-0/*", 0},
      {"bytes 5-4/10", std::nullopt},
      {"bytes 5-9", std::nullopt},
      {"bytes -9/10", std::nullopt},
      {"items 0-9/10", std::nullopt},
      {"bytes 99999999999999999999-1/2", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(contentRangeStart(in), out) << in;
}

TEST(DavDiffTest, ComparesListingsByName) {
  // The entries called etag, dir and filetime each differ from their later state in one field: the
  // tag, the time of a directory, and the time of a file. The first two count as changes; a file
  // whose tag stays the same does not, even though its time moved from 10 to 11.
  const std::vector<TDavEntry> before = {
      {"same", false, 1, 10, "e1"},    {"etag", false, 1, 10, "e1"}, {"dir", true, 0, 10, "d"},
      {"filetime", false, 1, 10, "f"}, {"gone", false, 1, 1, "g"},   {"a-gone", false, 1, 1, "g"},
  };
  const std::vector<TDavEntry> after = {
      {"same", false, 1, 10, "e1"},    {"etag", false, 1, 10, "e2"}, {"dir", true, 0, 11, "d"},
      {"filetime", false, 1, 11, "f"}, {"new", false, 1, 1, "n"},
  };
  const TDavDiff diff = diffSnapshots(before, after);
  ASSERT_EQ(diff.added.size(), 1u);
  EXPECT_EQ(diff.added[0].name, "new");
  ASSERT_EQ(diff.changed.size(), 2u);
  EXPECT_EQ(diff.changed[0].name, "etag");
  EXPECT_EQ(diff.changed[1].name, "dir");
  // Removed names come out sorted, though gone stands before a-gone in the old listing. The
  // changed rows above keep the order of the listings, with etag ahead of dir.
  EXPECT_EQ(diff.removed, (std::vector<std::string>{"a-gone", "gone"}));
}

}  // namespace
}  // namespace quarro::client::files
