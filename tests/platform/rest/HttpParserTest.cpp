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
  for (std::size_t cut = 0; cut < get.size(); ++cut)
    EXPECT_EQ(rest::parseHttpRequest(get.substr(0, cut)).status, ParseStatus::Incomplete) << cut;

  const std::string post = "POST /x HTTP/1.0\nContent-Length: 5\nExpect: 100-continue\n\nabcde";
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

  auto chunked = rest::parseHttpRequest(
      "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2;x=y\r\nde\r\n0\r\n\r\n");
  ASSERT_EQ(chunked.status, ParseStatus::Complete);
  EXPECT_EQ(chunked.request.body, "abcde");
  EXPECT_EQ(rest::parseHttpRequest("POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nab").status,
            ParseStatus::Incomplete);
}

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
  };
  for (const Case& c : cases) {
    const auto r = rest::parseHttpRequest(c.bytes, limits);
    EXPECT_EQ(r.status, ParseStatus::Invalid) << c.bytes;
    EXPECT_EQ(r.errorStatus, c.status) << c.bytes;
    EXPECT_FALSE(r.errorText.empty());
  }
}

}  // namespace
