#include "net/http.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/os/paths.h"
#include "net/curl_handles.h"
#include "net/system_roots.h"

namespace vorn::http {

namespace {

constexpr const char* kClosed = "the HTTP client is closed";
// Idle connections the network thread keeps for reuse: every lane's requests at once.
constexpr long kKeptConnections = 16;
// Probes on a quiet kept connection, so a peer that vanished is noticed before it is reused.
constexpr long kKeepAliveIdleSeconds = 30;
constexpr long kKeepAliveIntervalSeconds = 15;

using Clock = std::chrono::steady_clock;

// How often the network thread looks for stalled transfers.
constexpr int kStallCheckMs = 250;

bool is_success(long status) { return status >= 200 && status <= 299; }

// One request on its way: prepared by the caller, driven by the network thread from the moment
// it is queued, and answered through the promise.
struct Job {
  Request request;
  std::string body_text;
  Slist headers;
  std::promise<Expected<Response>> answer;

  // The network thread's alone once queued.
  Easy easy;
  char error[CURL_ERROR_SIZE] = {0};
  Response response;
  uint64_t received = 0;
  std::optional<uint64_t> too_large;  // the limit that was passed
  bool sink_failed = false;
  // Bytes moved so far (headers and bodies, both ways) and when that last changed.
  curl_off_t moved = -1;
  Clock::time_point last_moved = Clock::now();
  // When the first hop was handed to libcurl; the total limit counts from here.
  Clock::time_point started = Clock::now();
  int redirects = 0;
};

long status_of(CURL* easy) {
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// The most of a success body this request takes: a sink takes its own limit, memory no more
// than the in-memory cap.
uint64_t success_cap(const Request& r) {
  return r.sink ? r.limits.max_body : std::min(r.limits.max_body, kMaxBodyInMemory);
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  Job& job = *static_cast<Job*>(user);
  const size_t len = size * n;
  const bool success = is_success(status_of(job.easy.get()));
  const bool to_sink = job.request.sink && success;
  // A failing answer's body is read as an API answer, whatever the request expected.
  const uint64_t cap = success ? success_cap(job.request) : kMaxBodyInMemory;
  if (job.received + len > cap) {
    job.too_large = cap;
    // What fits is kept: a failing answer comes back cut short, with its status.
    if (!success) job.response.body.append(data, static_cast<size_t>(cap - job.received));
    job.received = cap;
    return 0;  // anything but `len` aborts the transfer
  }
  job.received += len;
  if (to_sink) {
    if (job.request.sink(std::string_view(data, len))) return len;
    job.sink_failed = true;
    return 0;
  }
  job.response.body.append(data, len);
  return len;
}

void configure(Job& job, CURLSH* share, const std::optional<std::string>& ca_file) {
  CURL* c = job.easy.get();
  const Request& r = job.request;
  curl_easy_setopt(c, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  if (r.user_agent) curl_easy_setopt(c, CURLOPT_USERAGENT, r.user_agent->c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, job.error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &job);
  if (share != nullptr) curl_easy_setopt(c, CURLOPT_SHARE, share);
  if (ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, ca_file->c_str());
  if (const long native = net::native_ca_options())
    curl_easy_setopt(c, CURLOPT_SSL_OPTIONS, native);

  // The stall and total limits are the network thread's own checks (libcurl's low-speed limit
  // averages over several seconds, so it fires late by up to five of them, and its total limit
  // starts again on every redirect hop).
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.limits.connect.count()));
  // Refuses an announced length over the limit before any of it is read.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(success_cap(r)));
  curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(c, CURLOPT_TCP_KEEPIDLE, kKeepAliveIdleSeconds);
  curl_easy_setopt(c, CURLOPT_TCP_KEEPINTVL, kKeepAliveIntervalSeconds);

  if (r.method != "GET") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, job.body_text.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(job.body_text.size()));
    if (r.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }
  if (job.headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, job.headers.get());
}

// Headers and body text, made on the caller's thread (and again for each redirect hop).
Status prepare(Job& job) {
  const Request& r = job.request;
  job.headers.reset();
  job.body_text.clear();
  if (r.bearer && !add_header(job.headers, "Authorization: Bearer " + *r.bearer)) {
    return fail("out of memory");
  }
  const bool sends_body = r.method != "GET";
  if (r.body) {
    job.body_text = to_wire(*r.body);
    if (!add_header(job.headers, "content-type: application/json")) return fail("out of memory");
  } else if (sends_body && !add_header(job.headers, "Content-Type:")) {
    // An empty POST would otherwise go out labelled as a form.
    return fail("out of memory");
  }
  // Large bodies would otherwise wait for "100 Continue", a round trip the service never needs.
  if (sends_body && !add_header(job.headers, "Expect:")) return fail("out of memory");
  return ok_status();
}

struct UrlCleanup {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// The request a redirect leads to, as browsers make it.
Request next_hop(const Request& from, long status, const std::string& to) {
  Request hop = from;
  hop.url = to;
  const bool to_get = (status == 303 && from.method != "GET") ||
                      ((status == 301 || status == 302) && from.method == "POST");
  if (to_get) {
    hop.method = "GET";
    hop.body.reset();
  }
  // A bearer given for one origin is never shown to another, nor taken back there later.
  const auto here = origin_of(from.url);
  if (!here || here != origin_of(to)) hop.bearer.reset();
  return hop;
}

}  // namespace

struct Client::Impl {
  std::optional<std::string> ca_file;
  // TLS sessions for resumption across transfers. Only the network thread uses it, so it needs
  // no lock functions. Declared before the multi handle, which must go first.
  Share share;
  Multi multi;

  std::mutex mu;
  std::vector<std::unique_ptr<Job>> queue;  // guarded by `mu`
  bool closed = false;                      // guarded by `mu`

  // The network thread's alone.
  std::unordered_map<CURL*, std::unique_ptr<Job>> active;

  std::atomic<uint64_t> requests{0};
  std::atomic<uint64_t> connects{0};
  std::thread thread;

  void run();
  void start(std::unique_ptr<Job> job);
  void reap();
  void end_overdue();
  void finish(std::unique_ptr<Job> job, CURLcode rc);
  bool redirect(std::unique_ptr<Job>& job);
};

void Client::Impl::run() {
  for (;;) {
    std::vector<std::unique_ptr<Job>> incoming;
    bool stop = false;
    {
      std::lock_guard lock(mu);
      incoming.swap(queue);
      stop = closed;
    }
    if (stop) {
      for (auto& job : incoming) job->answer.set_value(fail(kClosed));
      for (auto& [easy, job] : active) {
        curl_multi_remove_handle(multi.get(), easy);
        job->answer.set_value(fail(kClosed));
      }
      active.clear();
      return;
    }
    for (auto& job : incoming) start(std::move(job));
    int running = 0;
    curl_multi_perform(multi.get(), &running);
    reap();
    end_overdue();
    // Woken early by libcurl's own timers and by curl_multi_wakeup.
    curl_multi_poll(multi.get(), nullptr, 0, active.empty() ? 10000 : kStallCheckMs, nullptr);
  }
}

void Client::Impl::start(std::unique_ptr<Job> job) {
  job->easy.reset(curl_easy_init());
  if (!job->easy) {
    job->answer.set_value(fail("out of memory"));
    return;
  }
  configure(*job, share.get(), ca_file);
  job->started = Clock::now();
  job->last_moved = job->started;
  CURL* easy = job->easy.get();
  if (curl_multi_add_handle(multi.get(), easy) != CURLM_OK) {
    job->answer.set_value(fail("out of memory"));
    return;
  }
  active.emplace(easy, std::move(job));
}

void Client::Impl::reap() {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    CURL* easy = msg->easy_handle;
    const CURLcode rc = msg->data.result;  // read before the handle leaves: msg goes with it
    auto it = active.find(easy);
    if (it == active.end()) continue;
    std::unique_ptr<Job> job = std::move(it->second);
    active.erase(it);
    curl_multi_remove_handle(multi.get(), easy);
    finish(std::move(job), rc);
  }
}

// A transfer that has connected but moved no byte, either way, for its stall limit fails, and
// so does one past its total limit however it goes. The connect limit covers the time before.
void Client::Impl::end_overdue() {
  const auto now = Clock::now();
  for (auto it = active.begin(); it != active.end();) {
    Job& job = *it->second;
    CURL* easy = it->first;
    curl_off_t down = 0, up = 0, connected_after = 0;
    long headers = 0, request = 0;
    curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
    curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &up);
    curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &headers);
    curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &request);
    curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &connected_after);
    const bool connected = connected_after > 0 || request > 0;
    const curl_off_t moved = down + up + headers + request;
    const auto total = job.request.limits.total;
    const bool over_total = total.count() > 0 && now - job.started >= total;
    if (!over_total && (!connected || moved != job.moved)) {
      job.moved = moved;
      job.last_moved = now;
      ++it;
      continue;
    }
    if (!over_total && now - job.last_moved < job.request.limits.stall) {
      ++it;
      continue;
    }
    std::unique_ptr<Job> done = std::move(it->second);
    it = active.erase(it);
    curl_multi_remove_handle(multi.get(), easy);
    if (over_total && total.count() % 1000 != 0) {
      std::snprintf(done->error, sizeof done->error, "no complete answer within %lld ms",
                    static_cast<long long>(total.count()));
    } else if (over_total) {
      std::snprintf(done->error, sizeof done->error, "no complete answer within %lld s",
                    static_cast<long long>(total.count() / 1000));
    } else {
      std::snprintf(done->error, sizeof done->error, "transfer stalled: no data for %lld s",
                    static_cast<long long>(done->request.limits.stall.count()));
    }
    finish(std::move(done), CURLE_OPERATION_TIMEDOUT);
  }
}

// Sends the job on to the place its answer points at; false when that answer stays the result.
// Each hop is a transfer of its own, so every hop's target is checked before a byte goes to it.
bool Client::Impl::redirect(std::unique_ptr<Job>& job) {
  const long status = status_of(job->easy.get());
  if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) {
    return false;
  }
  char* location = nullptr;
  if (curl_easy_getinfo(job->easy.get(), CURLINFO_REDIRECT_URL, &location) != CURLE_OK ||
      location == nullptr) {
    return false;
  }
  const std::string to(location);
  if (job->redirects >= kMaxRedirects) {
    job->answer.set_value(fail("more than " + std::to_string(kMaxRedirects) + " redirects"));
    return true;
  }
  if (!redirect_allowed(job->request.url, to)) {
    job->answer.set_value(fail("redirect refused: " + job->request.url + " -> " + to));
    return true;
  }
  ++job->redirects;
  job->request = next_hop(job->request, status, to);
  job->response = Response{};
  job->received = 0;
  job->too_large.reset();
  job->moved = -1;
  job->last_moved = Clock::now();
  job->error[0] = '\0';
  if (auto st = prepare(*job); !st) {
    job->answer.set_value(fail(st.error()));
    return true;
  }
  // Every option from the hop's own request, so nothing of the last hop's method, body or
  // headers carries over; the connection cache is the multi handle's and stays.
  CURL* easy = job->easy.get();
  curl_easy_reset(easy);
  configure(*job, share.get(), ca_file);
  if (curl_multi_add_handle(multi.get(), easy) != CURLM_OK) {
    job->answer.set_value(fail("out of memory"));
    return true;
  }
  active.emplace(easy, std::move(job));
  return true;
}

void Client::Impl::finish(std::unique_ptr<Job> owned, CURLcode rc) {
  Job& job = *owned;
  requests.fetch_add(1, std::memory_order_relaxed);
  long connections = 0;
  if (curl_easy_getinfo(job.easy.get(), CURLINFO_NUM_CONNECTS, &connections) == CURLE_OK &&
      connections > 0) {
    connects.fetch_add(static_cast<uint64_t>(connections), std::memory_order_relaxed);
  }
  const long status = status_of(job.easy.get());
  const bool over = job.too_large || rc == CURLE_FILESIZE_EXCEEDED;
  // Only a success needs its whole body; any other answer is its status, cut short or not.
  if (over && status != 0 && !is_success(status)) {
    rc = CURLE_OK;
  } else if (over) {
    job.answer.set_value(fail(too_large_text(job.too_large.value_or(success_cap(job.request)))));
    return;
  }
  if (job.sink_failed) {
    job.answer.set_value(fail("the answer could not be kept"));
    return;
  }
  if (rc != CURLE_OK) {
    job.answer.set_value(
        fail(job.error[0] != '\0' ? std::string(job.error) : curl_easy_strerror(rc)));
    return;
  }
  if (job.request.follow_redirects && redirect(owned)) return;
  job.response.status = status;
  job.answer.set_value(std::move(job.response));
}

Client::Client(std::optional<std::filesystem::path> ca_file) : impl_(std::make_unique<Impl>()) {
  if (ca_file) impl_->ca_file = os::utf8(*ca_file);
  impl_->share.reset(curl_share_init());
  if (impl_->share) {
    curl_share_setopt(impl_->share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  impl_->multi.reset(curl_multi_init());
  if (!impl_->multi) return;  // every request then fails
  curl_multi_setopt(impl_->multi.get(), CURLMOPT_MAXCONNECTS, kKeptConnections);
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

Client::~Client() {
  close();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void Client::close() {
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->closed) return;
    impl_->closed = true;
  }
  if (impl_->multi) curl_multi_wakeup(impl_->multi.get());
}

Expected<Response> Client::perform(const Request& request) { return submit(request).get(); }

std::future<Expected<Response>> Client::submit(const Request& request) {
  auto job = std::make_unique<Job>();
  job->request = request;
  auto answer = job->answer.get_future();
  if (auto st = prepare(*job); !st) {
    job->answer.set_value(fail(st.error()));
    return answer;
  }
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->closed || !impl_->multi) {
      job->answer.set_value(fail(kClosed));
      return answer;
    }
    impl_->queue.push_back(std::move(job));
  }
  curl_multi_wakeup(impl_->multi.get());
  return answer;
}

Stats Client::stats() const {
  return {impl_->requests.load(std::memory_order_relaxed),
          impl_->connects.load(std::memory_order_relaxed)};
}

bool redirect_allowed(std::string_view from, std::string_view to) {
  auto lower_prefix = [](std::string_view url, std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
      const char c =
          url[i] >= 'A' && url[i] <= 'Z' ? static_cast<char>(url[i] - 'A' + 'a') : url[i];
      if (c != prefix[i]) return false;
    }
    return true;
  };
  const bool to_https = lower_prefix(to, "https://");
  if (!to_https && !lower_prefix(to, "http://")) return false;
  return to_https || !lower_prefix(from, "https://");
}

std::optional<std::string> origin_of(std::string_view url) {
  std::unique_ptr<CURLU, UrlCleanup> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
    char* text = nullptr;
    if (curl_url_get(u.get(), which, &text, flags) != CURLUE_OK || text == nullptr) {
      return std::nullopt;
    }
    std::string out(text);
    curl_free(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  const auto scheme = part(CURLUPART_SCHEME, 0);
  const auto host = part(CURLUPART_HOST, 0);
  const auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || (*scheme != "http" && *scheme != "https") || !host || !port) return std::nullopt;
  return *scheme + "://" + *host + ":" + *port;
}

std::string too_large_text(uint64_t max_body) {
  return "answer larger than " + std::to_string(max_body) + " bytes";
}

std::string_view reason_phrase(long status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "<unknown status code>";
  }
}

std::string status_text(long status) {
  return std::to_string(status) + " " + std::string(reason_phrase(status));
}

std::string encode_segment(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // "." and ".." would be resolved away by URL normalisation and climb out of the path.
  const bool dots_only = value == "." || value == "..";
  std::string out;
  out.reserve(value.size());
  for (unsigned char ch : value) {
    const bool unreserved = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                            (ch >= '0' && ch <= '9') || ch == '-' || ch == '_' || ch == '~' ||
                            (ch == '.' && !dots_only);
    if (unreserved) {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      out += kHex[ch >> 4];
      out += kHex[ch & 0x0F];
    }
  }
  return out;
}

}  // namespace vorn::http
