// The request parser as a pure function: whole, partial, chunked and refused requests.

#include <gtest/gtest.h>

#include "platform/rest/HttpParser.h"

namespace {

using rest::ParseStatus;

TEST(HttpParser, ReadsRequestsWholeOrAsksForMore) {
  const std::string get = "GET /Data_Hora?a=1 HTTP/1.1\r\nHost: x\r\nX-Dois: b\r\n\r\n";
  auto r = rest::parseHttpRequest(get + "POST");
  ASSERT_EQ(r.status, ParseStatus::Complete);
  EXPECT_EQ(r.consumed, get.size());
  EXPECT_EQ(r.request.method, "GET");
  EXPECT_EQ(r.request.path, "/Data_Hora");
  EXPECT_EQ(r.request.query, "a=1");
  ASSERT_EQ(r.request.headers.size(), 2u);
  EXPECT_EQ(r.request.headers[1].first, "X-Dois");
  EXPECT_TRUE(r.request.keepAlive);
  // Every strict prefix, the empty one included, must read as Incomplete and never as Invalid, so
  // a request cut short by the network is never refused.
  for (std::size_t cut = 0; cut < get.size(); ++cut)
    EXPECT_EQ(rest::parseHttpRequest(get.substr(0, cut)).status, ParseStatus::Incomplete) << cut;

  // Bare LF line ends are accepted here. With HTTP/1.0 and no Connection header, keepAlive comes
  // out false, as checked below.
  const std::string post = "POST /x HTTP/1.0\nContent-Length: 5\nExpect: 100-continue\n\nabcde";
  // With the last body byte missing, the result already reports a finished header and the Expect:
  // 100-continue request. A caller can act on both before the body is complete.
  auto partial = rest::parseHttpRequest(post.substr(0, post.size() - 1));
  EXPECT_EQ(partial.status, ParseStatus::Incomplete);
  EXPECT_TRUE(partial.headersComplete);
  EXPECT_TRUE(partial.expectContinue);
  auto whole = rest::parseHttpRequest(post);
  ASSERT_EQ(whole.status, ParseStatus::Complete);
  EXPECT_EQ(whole.request.body, "abcde");
  EXPECT_FALSE(whole.request.keepAlive);

  // A POST with neither length nor chunks has an empty body.
  auto empty = rest::parseHttpRequest("POST /x HTTP/1.1\r\n\r\n");
  ASSERT_EQ(empty.status, ParseStatus::Complete);
  EXPECT_EQ(empty.request.body, "");

  // The chunk extension ";x=y" is skipped. The chunks of 3 and 2 bytes join into "abcde", and the
  // zero-size chunk ends the body.
  auto chunked = rest::parseHttpRequest(
      "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2;x=y\r\nde\r\n0\r\n\r\n");
  ASSERT_EQ(chunked.status, ParseStatus::Complete);
  EXPECT_EQ(chunked.request.body, "abcde");
  // A chunk cut off in the middle of its data asks for more bytes instead of failing.
  EXPECT_EQ(rest::parseHttpRequest("POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nab").status,
            ParseStatus::Incomplete);
}

// Small limits of 200 header bytes and 10 body bytes make the size cases cheap. Content-Length 11
// and chunk size B (11) both exceed 10 and give 413. A size of 18 hex digits whose value is 1 is
// refused with 413 too.
TEST(HttpParser, RefusesMalformedAndOversizedRequests) {
  rest::HttpLimits limits;
  limits.maxHeaderBytes = 200;
  limits.maxBodyBytes = 10;
  struct Case {
    std::string bytes;
    int status;
  } cases[] = {
      {"GET\r\n\r\n", 400},
      {"GET x HTTP/1.1\r\n\r\n", 400},
      {"GET /a b HTTP/1.1\r\n\r\n", 400},
      {"GET / HTTP/2.0\r\n\r\n", 505},
      {"GET / HTTP/1.1\r\nNo colon\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nA: b\r\n folded\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: x\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", 501},
      {"POST / HTTP/1.1\r\nContent-Length: 11\r\n\r\n", 413},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nB\r\n", 413},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {"GET / HTTP/1.1\r\nX: " + std::string(300, 'a'), 431},
      {"GET /" + std::string(300, 'a'), 431},
      // Line ends before the request line belong to the header block.
      {std::string(300, '\n'), 431},
      {std::string(150, '\r') + std::string(150, '\n') + "GET / HTTP/1.1\r\n\r\n", 431},
      // Strict chunk framing and header lines.
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcdef\r\n0\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc0\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3 \r\nabc\r\n0\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n\t3\r\nabc\r\n0\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n+3\r\nabc\r\n0\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0x3\r\nabc\r\n0\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nSem-Dois-Pontos\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nX: " + std::string(300, 'a'),
       431},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(17, '0') + "1\r\n", 413},
      {"GET / HTTP/1.1\r\nX: a\rb\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nX: a\r\r\n\r\n", 400},
      {"GET /\r HTTP/1.1\r\n\r\n", 400},
  };
  // Each case must come out Invalid, with the HTTP status listed beside it and a non-empty error
  // text.
  for (const Case& c : cases) {
    const auto r = rest::parseHttpRequest(c.bytes, limits);
    EXPECT_EQ(r.status, ParseStatus::Invalid) << c.bytes;
    EXPECT_EQ(r.errorStatus, c.status) << c.bytes;
    EXPECT_FALSE(r.errorText.empty());
  }
}

// Bytes given in any pieces, one at a time included, read as the same request; what follows it is
// left for the next one.
TEST(HttpParser, ReadsTheSameRequestWhateverPiecesItArrivesIn) {
  // The stream starts with a stray CRLF, which is skipped before the request line. It also has a
  // chunk extension, a chunk of A (10) bytes and a trailer line, so the body is "abc" followed by
  // "0123456789".
  const std::string request =
      "\r\nPOST /x?a=1 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
      "3;ext=1\r\nabc\r\nA\r\n0123456789\r\n0\r\nX-Trailer: t\r\n\r\n";
  const std::string next = "GET / HTTP/1.1\r\n\r\n";
  // Pieces of 1, 2 and 7 bytes split lines and sizes at different points. The last size hands over
  // the whole stream at once.
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{2}, std::size_t{7}, request.size() + next.size()}) {
    SCOPED_TRACE(piece);
    rest::HttpRequestReader reader;
    const std::string bytes = request + next;
    std::size_t pos = 0;
    // The outer loop stops once the reader leaves Incomplete, so the bytes of `next` are never
    // offered while the first request is read.
    while (pos < bytes.size() && reader.status() == ParseStatus::Incomplete) {
      const std::string_view part = std::string_view(bytes).substr(pos, piece);
      std::size_t used = 0;
      while (used < part.size() && reader.status() == ParseStatus::Incomplete) {
        const std::size_t took = reader.feed(part.substr(used));
        // A zero take while the header is unfinished ends the inner loop. The outer loop then
        // offers a slice that starts at the first byte not yet taken.
        if (took == 0 && !reader.headersComplete()) break;
        used += took;
      }
      pos += used;
    }
    ASSERT_EQ(reader.status(), ParseStatus::Complete);
    // The reader must have taken exactly the first request, leaving `next` untouched.
    EXPECT_EQ(pos, request.size());
    const rest::HttpRequest r = reader.takeRequest();
    EXPECT_EQ(r.body, "abc0123456789");
    EXPECT_EQ(r.query, "a=1");
    // After takeRequest the same reader parses a following request whole.
    EXPECT_EQ(reader.feed(next), next.size());
    EXPECT_EQ(reader.status(), ParseStatus::Complete);
    EXPECT_EQ(reader.takeRequest().method, "GET");
  }
}

// The body budget is asked before a body takes memory; a refusal is a 503 with its text.
TEST(HttpParser, AsksTheBodyBudgetBeforeTakingMemory) {
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "Content-Length");
    rest::HttpRequestReader reader;
    std::size_t asked = 0;
    // The callback adds up every amount asked and refuses once the total passes 8192. The second
    // argument is the error text for that refusal.
    reader.setBodyBudget(
        [&](std::size_t bytes) {
          asked += bytes;
          return asked <= 8192;
        },
        "sem memoria");
    const std::string head = chunked ? "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                                     : "POST / HTTP/1.1\r\nContent-Length: 20000\r\n\r\n";
    EXPECT_EQ(reader.feed(head), head.size());
    EXPECT_TRUE(reader.headersComplete());
    // Feeding only the header block asks the budget for nothing.
    EXPECT_EQ(asked, 0u) << "nothing taken before a body byte";
    // 4E20 in hex is 20000, the same body size as the Content-Length case.
    const std::string body = chunked ? "4E20\r\n" + std::string(20000, 'a') : std::string(20000, 'a');
    // Asking for 20000 bytes takes the total past 8192, so the budget refuses. The reader then
    // turns Invalid with status 503 and the budget's text.
    reader.feed(body);
    EXPECT_EQ(reader.status(), ParseStatus::Invalid);
    EXPECT_EQ(reader.errorStatus(), 503);
    EXPECT_EQ(reader.errorText(), "sem memoria");
  }
}

}  // namespace
