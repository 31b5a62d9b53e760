// The HTTP login: the authentication sign against the MD5 digests it is made
// of; token plus authentication through the login flow (request job, posted
// completions, reply parsing) against two bare libcurl GETs, each on a
// reused and on a new connection.
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <memory>
#include <string>

#include "env/env.h"
#include "login/auth_request.h"
#include "login/auth_sign.h"
#include "login/login_flow.h"
#include "msgwin/plain_loop.h"
#include "peer_auth/auth_server.h"
#include "protocol/ymp_cypher.h"
#include "runtime/http_client.h"
#include "session/client.h"
#include "util/server_queue.h"

namespace {

constexpr uint32_t kWaitMs = 20000;

const qel::login::AuthDictionary& Dictionary() {
  static const qel::login::AuthDictionary dictionary{{"token", "abc123"}, {"name", "acme"}, {"ext", "1001"}};
  return dictionary;
}

void BM_AuthSign(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(qel::login::ComputeAuthSign(Dictionary(), "secret"));
  state.SetItemsProcessed(state.iterations());
}

// The three digests over the same bytes, texts joined beforehand.
void BM_MD5SameBytes(benchmark::State& state) {
  std::vector<std::string> texts;
  for (const auto& [key, value] : Dictionary())
    texts.push_back(key + "secret" + value);
  for (auto _ : state)
    for (const auto& text : texts)
      benchmark::DoNotOptimize(YMPCypher::MD5Bytes(text.data(), text.size()));
  state.SetItemsProcessed(state.iterations());
}

class NullView : public qel::login::LoginFlow::View {
public:
  void SetStatus(const std::string&) override {}
  void EnableInputs(bool) override {}
  void SetFocus(qel::login::LoginFlow::Field) override {}
  void OnOnline() override {}
};

// Until the reply is parsed and the session step begins; the session has no
// server to try, so it ends at once.
void BM_FlowTokenAndAuth(benchmark::State& state) {
  msgwin::PlainLoop loop;
  peer::AuthServer server;
  server.Start();
  qel::env::g_client = qel::client::IClient::New();
  qel::env::g_serverQueue = qel::util::IServerQueue::New({}, "", "");
  {
    NullView view;
    qel::login::LoginFlow flow(view, server.GetAddressText());
    for (auto _ : state) {
      flow.Start("acme", "1001", "secret");
      if (!loop.RunUntil([&] { return flow.GetStep() == qel::login::LoginFlow::e_stepSession; }, kWaitMs))
        return state.SkipWithError("login did not authenticate");
    }
  }
  qel::env::g_client.reset();
  qel::env::g_serverQueue.reset();
  state.SetItemsProcessed(state.iterations());
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// range(0): 1 keeps the handle (and its connection), 0 makes a new one per GET.
void BM_BareCurlTwoGets(benchmark::State& state) {
  peer::AuthServer server;
  server.Start();
  const std::string token = qel::login::TokenAddress(server.GetAddressText());
  const std::string auth =
      qel::login::BuildAuthRequest(server.GetAddressText(), qel::login::ParseTokenReply("abc123\nfrom=crm\n"), "acme",
                                   "1001", "secret")
          .address;
  const bool reuse = state.range(0) != 0;
  CURL* kept = curl_easy_init();
  for (auto _ : state) {
    for (const std::string* url : {&token, &auth}) {
      CURL* easy = reuse ? kept : curl_easy_init();
      curl_easy_setopt(easy, CURLOPT_URL, url->c_str());
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Discard);
      if (curl_easy_perform(easy) != CURLE_OK)
        return state.SkipWithError("GET failed");
      if (!reuse)
        curl_easy_cleanup(easy);
    }
  }
  curl_easy_cleanup(kept);
  state.SetItemsProcessed(state.iterations());
}

// The same two GETs through the runtime's client, on the calling thread.
void BM_HttpClientTwoGets(benchmark::State& state) {
  peer::AuthServer server;
  server.Start();
  const std::string token = qel::login::TokenAddress(server.GetAddressText());
  const std::string auth =
      qel::login::BuildAuthRequest(server.GetAddressText(), qel::login::ParseTokenReply("abc123\nfrom=crm\n"),
                                   "acme", "1001", "secret")
          .address;
  rt::HttpClient client;
  for (auto _ : state) {
    if (!client.Get(token).IsSuccess() || !client.Get(auth).IsSuccess())
      return state.SkipWithError("GET failed");
  }
  state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_AuthSign);
BENCHMARK(BM_MD5SameBytes);
BENCHMARK(BM_FlowTokenAndAuth)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HttpClientTwoGets)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareCurlTwoGets)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
