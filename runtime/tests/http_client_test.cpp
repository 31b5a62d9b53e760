// The HTTP client against a loopback HTTP/1.1 server: bodies and statuses,
// the connection kept between requests, the size and time limits, redirects,
// compressed bodies (made by the gzip tool), and an abort from another thread.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>

#include "peer_http/http_server.h"
#include "runtime/http_client.h"
#include "testsupport/eventually.h"

namespace {

using peer::HttpRequest;
using peer::HttpResponse;
using rt::HttpClient;
using rt::HttpReply;

// A response with no headers and the default action.
HttpResponse Reply(int status, std::string body) {
  HttpResponse response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

// The text as the gzip tool compresses it (-n: no name, no time stamp).
std::string Gzipped(const std::string& text) {
  // mkstemp fills in the XXXXXX in place, so path then names the created file for gzip and for
  // unlink.
  char path[] = "/tmp/http_client_test_XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0)
    return "";
  const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  ::close(fd);
  std::string out;
  // gzip only runs when the whole text was written. A failed write, pipe or non-zero exit gives
  // "", which callers catch with size assertions.
  if (FILE* pipe = written ? ::popen(("gzip -c -n " + std::string(path)).c_str(), "r") : nullptr) {
    char chunk[4096];
    while (const size_t n = std::fread(chunk, 1, sizeof chunk, pipe))
      out.append(chunk, n);
    if (::pclose(pipe) != 0)
      out.clear();
  }
  ::unlink(path);
  return out;
}

// The bare deflate stream inside what gzip -n made: a 10-byte header without
// a name, then the stream, then 8 bytes of check sum and length.
std::string Deflated(const std::string& gzipped) {
  constexpr size_t kHeader = 10;
  constexpr size_t kTrailer = 8;
  // Byte 3 of a gzip header holds its flags. Zero means no name or other optional fields, so the
  // header is exactly 10 bytes.
  if (gzipped.size() < kHeader + kTrailer || gzipped[3] != 0)
    return "";
  return gzipped.substr(kHeader, gzipped.size() - kHeader - kTrailer);
}

// The deflate stream in its zlib wrapper: header, stream, Adler-32 of the text.
std::string ZlibWrapped(const std::string& deflated, const std::string& text) {
  // Adler-32 keeps two running sums modulo 65521, the first starting at 1. For the text "a" (97):
  // a = 98, b = 98, adler = 0x00620062.
  uint32_t a = 1;
  uint32_t b = 0;
  for (unsigned char c : text) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  const uint32_t adler = b << 16 | a;
  std::string out = "\x78\x9c" + deflated;
  // The check sum goes on high byte first.
  for (int shift = 24; shift >= 0; shift -= 8)
    out += char(adler >> shift);
  return out;
}

HttpResponse Redirect(const std::string& location) {
  HttpResponse response = Reply(302, "");
  response.headers.emplace_back("Location", location);
  return response;
}

// What the server answers, changed by a test while the server thread may be
// reading it: the socket orders the two for us, but not for the race
// detector, so the change and the read meet under a lock (the call is
// made outside it).
class Handler {
public:
  using Function = std::function<HttpResponse(const HttpRequest&)>;
  explicit Handler(Function function) : m_function(std::move(function)) {}
  // Swaps the function under the lock. A request already inside the old function finishes with it.
  Handler& operator=(Function function) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_function = std::move(function);
    return *this;
  }
  // Copies under the lock and calls the copy outside it, so a slow handler never holds the lock
  // against a test changing it.
  HttpResponse operator()(const HttpRequest& request) const {
    Function function;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      function = m_function;
    }
    return function(request);
  }

private:
  mutable std::mutex m_mutex;
  Function m_function;
};

class HttpClientTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(server.Start()); }

  // Members are built in declaration order, so handler exists before server and is destroyed after
  // it.
  Handler handler{[](const HttpRequest& request) { return Reply(200, "you asked for " + request.target); }};
  peer::HttpServer server{[this](const HttpRequest& request) { return handler(request); }};
  HttpClient client;
};

TEST_F(HttpClientTest, ReturnsStatusAndBodyAndKeepsTheConnection) {
  // The default handler echoes the target, so the body shows the exact path and query that reached
  // the server, %0D included.
  HttpReply first = client.Get(server.Url("/qel_token"));
  EXPECT_TRUE(first.IsSuccess());
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, "you asked for /qel_token");
  HttpReply second = client.Get(server.Url("/qel_auth?a=1&b=%0D"));
  EXPECT_EQ(second.body, "you asked for /qel_auth?a=1&b=%0D");
  // Both requests went over a single connection.
  EXPECT_EQ(server.GetConnectionCount(), 1);
}

TEST_F(HttpClientTest, OutcomesOfWhatTheServerDoes) {
  struct Case {
    const char* name;
    HttpResponse response;
    HttpReply::Outcome outcome;
    int status;
    size_t bodySize;
  };
  HttpResponse closing;
  closing.action = HttpResponse::e_close;
  HttpResponse streamed = Reply(200, "");
  // The limit is exact: kDefaultMaxBody bytes pass, and one more gives e_tooLarge with an empty
  // body, whether the body comes whole or streamed.
  streamed.streamBytes = HttpClient::kDefaultMaxBody + 1;
  HttpResponse streamedAtLimit = Reply(200, "");
  streamedAtLimit.streamBytes = HttpClient::kDefaultMaxBody;
  const Case cases[] = {
      {"not found", Reply(404, "gone"), HttpReply::e_ok, 404, 4},
      {"server error", Reply(500, ""), HttpReply::e_ok, 500, 0},
      {"empty 200", Reply(200, ""), HttpReply::e_ok, 200, 0},
      {"closed without a reply", closing, HttpReply::e_failed, 0, 0},
      {"body at the limit", Reply(200, std::string(HttpClient::kDefaultMaxBody, 'a')), HttpReply::e_ok, 200,
       HttpClient::kDefaultMaxBody},
      {"length over the limit", Reply(200, std::string(HttpClient::kDefaultMaxBody + 1, 'a')),
       HttpReply::e_tooLarge, 200, 0},
      {"streamed at the limit", streamedAtLimit, HttpReply::e_ok, 200, HttpClient::kDefaultMaxBody},
      {"streamed over the limit", streamed, HttpReply::e_tooLarge, 200, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // c is captured by reference. The handler only runs during this iteration's Get, so the
    // reference is live.
    handler = [&](const HttpRequest&) { return c.response; };
    HttpReply reply = client.Get(server.Url("/x"));
    EXPECT_EQ(reply.outcome, c.outcome);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body.size(), c.bodySize);
  }
}

TEST_F(HttpClientTest, FollowsThreeRedirectsButNotFourNorToAnotherScheme) {
  // The last character of the target counts hops. /hop3 redirects to /hop2, /hop1 and then /hop0:
  // three redirects. /hop4 needs four and fails.
  handler = [this](const HttpRequest& request) {
    const int hop = request.target.back() - '0';
    return hop == 0 ? Reply(200, "landed") : Redirect(server.Url("/hop" + std::to_string(hop - 1)));
  };
  EXPECT_EQ(client.Get(server.Url("/hop3")).body, "landed");
  EXPECT_EQ(client.Get(server.Url("/hop4")).outcome, HttpReply::e_failed);

  // A redirect to another scheme fails and keeps no body. Asking for that URL directly fails too.
  handler = [](const HttpRequest&) { return Redirect("file:///etc/passwd"); };
  HttpReply reply = client.Get(server.Url("/x"));
  EXPECT_EQ(reply.outcome, HttpReply::e_failed);
  EXPECT_TRUE(reply.body.empty());
  EXPECT_EQ(client.Get("file:///etc/passwd").outcome, HttpReply::e_failed);
}

TEST(HttpClientUnreachableTest, ARefusedConnectionFails) {
  // Bound but not listening: connections to it are refused.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(addr);
  // Port 0 lets the system pick a free port, which getsockname reads back.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), length), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length), 0);
  HttpClient client;
  // The socket closes only after the request, so the port stays bound and unlistened for the whole
  // attempt.
  HttpReply reply = client.Get("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x");
  ::close(fd);
  EXPECT_EQ(reply.outcome, HttpReply::e_failed);
  EXPECT_EQ(reply.status, 0);
}

TEST_F(HttpClientTest, TheTotalTimeLimitEndsAStalledRequest) {
  handler = [](const HttpRequest&) {
    HttpResponse stall;
    stall.action = HttpResponse::e_stall;
    return stall;
  };
  HttpClient::Limits limits;
  // 200 ms total, so the stalled request ends long before any default limit.
  limits.totalTimeoutMs = 200;
  HttpClient quick(limits);
  EXPECT_EQ(quick.Get(server.Url("/x")).outcome, HttpReply::e_timedOut);
  EXPECT_TRUE(server.WaitAbandoned(1));
}

TEST_F(HttpClientTest, AbortFromAnotherThreadEndsAStallAtOnceAndHoldsUntilRearmed) {
  handler = [](const HttpRequest& request) {
    HttpResponse stall = Reply(200, "late");
    if (request.target == "/stall")
      stall.action = HttpResponse::e_stall;
    return stall;
  };
  // Get runs on another thread. WaitStalled makes sure the request is being held by the server
  // before Abort, so the abort hits a request in flight.
  auto running = std::async(std::launch::async, [&] { return client.Get(server.Url("/stall")); });
  ASSERT_TRUE(server.WaitStalled(1));
  client.Abort();
  // Far sooner than any limit of the client (10 s).
  ASSERT_EQ(running.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(running.get().outcome, HttpReply::e_aborted);
  EXPECT_TRUE(server.WaitAbandoned(1));

  // Still aborted: nothing goes out.
  EXPECT_EQ(client.Get(server.Url("/next")).outcome, HttpReply::e_aborted);
  EXPECT_EQ(server.GetRequests().size(), 1u);
  // Only after Rearm does a request go out again.
  client.Rearm();
  EXPECT_EQ(client.Get(server.Url("/next")).body, "late");
}

TEST_F(HttpClientTest, ACompressedBodyArrivesDecodedAndAnUndecodableOneIsNoReply) {
  // "<reply><code>0</code></reply>" gzipped (by another tool, time stamp 0).
  static const char kGzipped[] = "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xb3\x29\x4a\x2d\xc8\xa9\xb4\xb3"
                                 "\x49\xce\x4f\x49\xb5\x33\xb0\xd1\x07\xd3\x36\xfa\x10\x51\x00\x65\x21\x69"
                                 "\x73\x1d\x00\x00\x00";
  // sizeof minus 1 drops the literal's closing NUL. Giving the length keeps the zero bytes inside
  // the data, which a plain C string would cut off.
  const std::string gzipped(kGzipped, sizeof(kGzipped) - 1);
  struct Case {
    const char* name;
    const char* encoding;
    std::string body;
    HttpReply::Outcome outcome;
    std::string decoded;
  };
  const Case cases[] = {
      {"gzip, unasked for", "gzip", gzipped, HttpReply::e_ok, "<reply><code>0</code></reply>"},
      {"identity", "identity", "<reply/>", HttpReply::e_ok, "<reply/>"},
      {"not gzip at all", "gzip", "<reply/>", HttpReply::e_failed, ""},
      {"an encoding nobody knows", "x-squeeze", gzipped, HttpReply::e_failed, ""},
  };
  handler = [&](const HttpRequest& request) {
    // The last digit of /caseN picks the case, so the table must stay under ten entries.
    const Case& c = cases[request.target.back() - '0'];
    HttpResponse response = Reply(200, c.body);
    response.headers.emplace_back("Content-Encoding", c.encoding);
    return response;
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    HttpReply reply = client.Get(server.Url("/case" + std::to_string(i)));
    EXPECT_EQ(reply.outcome, cases[i].outcome);
    EXPECT_EQ(reply.body, cases[i].decoded);
  }
}

TEST_F(HttpClientTest, ACompressedStreamThatStopsShortOfItsEndIsNoReply) {
  // Forty elements make a compressed text of over 100 bytes (asserted below), so each cut below
  // falls inside the stream.
  std::string text = "<reply><code>0</code><info>";
  for (int i = 0; i < 40; ++i)
    text += "<department id=\"" + std::to_string(i * 7919 % 1000) + "\">queue " + std::to_string(i) +
            "</department>";
  text += "</info></reply>";
  const std::string gzipped = Gzipped(text);
  ASSERT_GT(gzipped.size(), 100u) << "the gzip tool made nothing";
  const std::string deflated = Deflated(gzipped);
  ASSERT_FALSE(deflated.empty());
  const std::string wrapped = ZlibWrapped(deflated, text);
  std::string wrongLength = gzipped;
  // The last four bytes hold the length of the text, so flipping one bit there leaves the stream
  // intact and only the length check can catch it.
  wrongLength.back() ^= 1;
  // Five codings are undone, as libcurl would; a sixth is a peer's game.
  std::string fiveTimes = gzipped;
  // fiveTimes starts with one layer, and the loop adds four more. sixTimes adds a sixth.
  for (int i = 1; i < 5; ++i)
    fiveTimes = Gzipped(fiveTimes);
  const std::string sixTimes = Gzipped(fiveTimes);

  struct Case {
    const char* name;
    const char* encoding; // "|" parts go in headers of their own
    std::string body;     // sent whole, its length declared
    HttpReply::Outcome outcome;
  };
  const Case cases[] = {
      {"gzip whole", "gzip", gzipped, HttpReply::e_ok},
      {"gzip cut in half", "gzip", gzipped.substr(0, gzipped.size() / 2), HttpReply::e_failed},
      {"gzip without its trailer", "gzip", gzipped.substr(0, gzipped.size() - 8), HttpReply::e_failed},
      {"gzip with a wrong length", "gzip", wrongLength, HttpReply::e_failed},
      {"gzip and more bytes", "gzip", gzipped + "<reply/>", HttpReply::e_failed},
      {"gzip twice", "gzip, x-gzip", Gzipped(gzipped), HttpReply::e_ok},
      {"gzip twice, in two headers", "gzip|gzip", Gzipped(gzipped), HttpReply::e_ok},
      {"gzip twice, the inner one cut", "gzip, gzip", Gzipped(gzipped.substr(0, gzipped.size() / 2)),
       HttpReply::e_failed},
      {"gzip five times", "gzip,gzip,gzip,gzip,gzip", fiveTimes, HttpReply::e_ok},
      {"gzip six times", "gzip,gzip,gzip,gzip,gzip,gzip", sixTimes, HttpReply::e_failed},
      {"bare deflate", "deflate", deflated, HttpReply::e_ok},
      {"bare deflate cut in half", "deflate", deflated.substr(0, deflated.size() / 2), HttpReply::e_failed},
      {"deflate in zlib", "Deflate", wrapped, HttpReply::e_ok},
      {"deflate in zlib without its check sum", "deflate", wrapped.substr(0, wrapped.size() - 4),
       HttpReply::e_failed},
  };
  handler = [&](const HttpRequest& request) {
    // The target "/N" is the case index in decimal.
    const Case& c = cases[std::stoul(request.target.substr(1))];
    HttpResponse response = Reply(200, c.body);
    std::string encodings = c.encoding;
    // Each part before a "|" becomes its own Content-Encoding header and the rest a final one. So
    // "gzip|gzip" sends two headers, while "gzip, x-gzip" sends one header listing two codings.
    for (size_t bar; (bar = encodings.find('|')) != std::string::npos; encodings.erase(0, bar + 1))
      response.headers.emplace_back("Content-Encoding", encodings.substr(0, bar));
    response.headers.emplace_back("Content-Encoding", encodings);
    return response;
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    HttpReply reply = client.Get(server.Url("/" + std::to_string(i)));
    EXPECT_EQ(reply.outcome, cases[i].outcome);
    // Every failing case must leave the body empty rather than partly decoded.
    EXPECT_EQ(reply.body, cases[i].outcome == HttpReply::e_ok ? text : "");
  }
}

TEST_F(HttpClientTest, TheSizeLimitHoldsForTheDecodedBytes) {
  constexpr size_t kLimit = 4096;
  HttpClient::Limits limits;
  limits.maxBody = kLimit;
  HttpClient small(limits);
  // A few dozen bytes on the wire either way.
  const std::string atLimit = Gzipped(std::string(kLimit, 'a'));
  const std::string overLimit = Gzipped(std::string(kLimit + 1, 'a'));
  ASSERT_LT(overLimit.size(), 100u);
  handler = [&](const HttpRequest& request) {
    HttpResponse response = Reply(200, request.target == "/at" ? atLimit : overLimit);
    response.headers.emplace_back("Content-Encoding", "gzip");
    return response;
  };
  HttpReply reply = small.Get(server.Url("/at"));
  EXPECT_EQ(reply.outcome, HttpReply::e_ok);
  EXPECT_EQ(reply.body, std::string(kLimit, 'a'));
  reply = small.Get(server.Url("/over"));
  EXPECT_EQ(reply.outcome, HttpReply::e_tooLarge);
  EXPECT_TRUE(reply.body.empty());
}

TEST_F(HttpClientTest, ARequestThatMustNotBeResentReachesTheServerOnceWhenItsConnectionDies) {
  // The server drops every connection that carries "/once"; a kept
  // connection that dies that way makes libcurl send the request again.
  handler = [](const HttpRequest& request) {
    HttpResponse response = Reply(200, "ok");
    if (request.target == "/once")
      response.action = HttpResponse::e_close;
    return response;
  };
  // Counts how often "/once" reached the server over all requests so far.
  auto countOnce = [this] {
    int count = 0;
    for (const auto& request : server.GetRequests())
      count += request.target == "/once";
    return count;
  };
  // /first leaves a kept connection, and /once then dies on it. With e_neverResend, the client
  // fails instead of sending again.
  ASSERT_TRUE(client.Get(server.Url("/first")).IsSuccess());
  EXPECT_EQ(client.Get(server.Url("/once"), HttpClient::e_neverResend).outcome, HttpReply::e_failed);
  EXPECT_EQ(countOnce(), 1);

  // The same on a kept connection may go out twice.
  ASSERT_TRUE(client.Get(server.Url("/first")).IsSuccess());
  client.Get(server.Url("/once"));
  // Without the flag, the request may be resent, so the total reaches at least 2. The outcome
  // itself is not checked.
  EXPECT_GE(countOnce(), 2);
}

TEST(HttpClientRedactedTest, DropsQueryFragmentAndCredentials) {
  // Redacted keeps scheme, host, port and path, and drops query, fragment and user:password. An
  // '@' in the path is not taken for credentials, and a bare host gets no slash added.
  const std::pair<const char*, const char*> cases[] = {
      {"http://h:780/qel_auth?token=t&sign=s", "http://h:780/qel_auth"},
      {"http://h/p#frag", "http://h/p"},
      {"http://user:pw@h:780/p?q", "http://h:780/p"},
      {"http://h/p@x", "http://h/p@x"},
      {"http://h", "http://h"},
  };
  for (const auto& [url, expected] : cases)
    EXPECT_EQ(HttpClient::Redacted(url), expected) << url;
}

} // namespace
