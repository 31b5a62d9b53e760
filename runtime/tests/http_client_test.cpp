// The HTTP client against a loopback HTTP/1.1 server: bodies and statuses,
// the connection kept between requests, the size and time limits, redirects,
// and an abort from another thread.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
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

HttpResponse Reply(int status, std::string body) {
  HttpResponse response;
  response.status = status;
  response.body = std::move(body);
  return response;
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
  Handler& operator=(Function function) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_function = std::move(function);
    return *this;
  }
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

  Handler handler{[](const HttpRequest& request) { return Reply(200, "you asked for " + request.target); }};
  peer::HttpServer server{[this](const HttpRequest& request) { return handler(request); }};
  HttpClient client;
};

TEST_F(HttpClientTest, ReturnsStatusAndBodyAndKeepsTheConnection) {
  HttpReply first = client.Get(server.Url("/qel_token"));
  EXPECT_TRUE(first.IsSuccess());
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, "you asked for /qel_token");
  HttpReply second = client.Get(server.Url("/qel_auth?a=1&b=%0D"));
  EXPECT_EQ(second.body, "you asked for /qel_auth?a=1&b=%0D");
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
    handler = [&](const HttpRequest&) { return c.response; };
    HttpReply reply = client.Get(server.Url("/x"));
    EXPECT_EQ(reply.outcome, c.outcome);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body.size(), c.bodySize);
  }
}

TEST_F(HttpClientTest, FollowsThreeRedirectsButNotFourNorToAnotherScheme) {
  handler = [this](const HttpRequest& request) {
    const int hop = request.target.back() - '0';
    return hop == 0 ? Reply(200, "landed") : Redirect(server.Url("/hop" + std::to_string(hop - 1)));
  };
  EXPECT_EQ(client.Get(server.Url("/hop3")).body, "landed");
  EXPECT_EQ(client.Get(server.Url("/hop4")).outcome, HttpReply::e_failed);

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
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), length), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length), 0);
  HttpClient client;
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
  client.Rearm();
  EXPECT_EQ(client.Get(server.Url("/next")).body, "late");
}

TEST_F(HttpClientTest, ACompressedBodyArrivesDecodedAndAnUndecodableOneIsNoReply) {
  // "<reply><code>0</code></reply>" gzipped (by another tool, time stamp 0).
  static const char kGzipped[] = "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xb3\x29\x4a\x2d\xc8\xa9\xb4\xb3"
                                 "\x49\xce\x4f\x49\xb5\x33\xb0\xd1\x07\xd3\x36\xfa\x10\x51\x00\x65\x21\x69"
                                 "\x73\x1d\x00\x00\x00";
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

TEST_F(HttpClientTest, ARequestThatMustNotBeResentReachesTheServerOnceWhenItsConnectionDies) {
  // The server drops every connection that carries "/once"; a kept
  // connection that dies that way makes libcurl send the request again.
  handler = [](const HttpRequest& request) {
    HttpResponse response = Reply(200, "ok");
    if (request.target == "/once")
      response.action = HttpResponse::e_close;
    return response;
  };
  auto countOnce = [this] {
    int count = 0;
    for (const auto& request : server.GetRequests())
      count += request.target == "/once";
    return count;
  };
  ASSERT_TRUE(client.Get(server.Url("/first")).IsSuccess());
  EXPECT_EQ(client.Get(server.Url("/once"), HttpClient::e_neverResend).outcome, HttpReply::e_failed);
  EXPECT_EQ(countOnce(), 1);

  // The same on a kept connection may go out twice.
  ASSERT_TRUE(client.Get(server.Url("/first")).IsSuccess());
  client.Get(server.Url("/once"));
  EXPECT_GE(countOnce(), 2);
}

TEST(HttpClientRedactedTest, DropsQueryFragmentAndCredentials) {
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
