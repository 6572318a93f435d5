/*
 * Performs one blocking HTTPS request per send, through a libcurl multi handle so that a stop
 * request can interrupt the wait. A send checks the request, borrows a pair of handles from the
 * pool, sets its options afresh, drives the transfer, detaches the handles and returns them before
 * turning the outcome into a result. Concurrent sends never share a pair; they meet only in the
 * pool, under pool_mu, and in libcurl's shared DNS and TLS session caches, under share_locks.
 */
#include "platform/curl_http_client.h"

#include <curl/curl.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace korvane::platform {

namespace {

// The two handles stay together in the pool because libcurl keeps the open connections of a multi
// transfer with the multi handle; another pairing would lose their reuse.
struct Transfer {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
};

// The body being read, and its limit (zero: none).
struct BodySink {
  std::string bytes;
  uint64_t limit = 0;
  // Tells a body over the limit apart from other write failures, since libcurl reports both with
  // the same code.
  bool too_large = false;
};

// Called once per received piece. With a limit of 10 and 8 bytes held, a piece of 2 is accepted,
// while a piece of 3 would make 11 and ends the transfer with none of it stored.
size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  size_t n = size * count;
  if (sink->limit != 0 && sink->bytes.size() + n > sink->limit) {
    sink->too_large = true;
    return 0;  // libcurl ends the transfer with CURLE_WRITE_ERROR
  }
  sink->bytes.append(data, n);
  return n;
}

// Accepts printable ASCII without space or colon. A colon would end the name early, and a line
// break would start another header.
bool valid_header_name(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (c <= 0x20 || c >= 0x7F || c == ':') return false;
  return true;
}

// Frees a curl_slist when it goes out of scope.
struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  // libcurl copies the line. On failure it returns null and leaves the old list intact, so `list`
  // is replaced only on success and the destructor can still free it.
  bool add(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) return false;
    list = next;
    return true;
  }
};

}  // namespace

struct CurlHttpClient::State {
  garmin::HttpClientOptions options;
  CURLSH* share = nullptr;
  // Taken and released by libcurl through the two callbacks below; they
  // guard libcurl's shared caches, none of our fields.
  std::mutex share_locks[CURL_LOCK_DATA_LAST];
  Mutex pool_mu;
  // Grows to at most the largest number of sends that ran at once, and shrinks only while handles
  // are borrowed.
  std::vector<Transfer> idle GUARDED_BY(pool_mu);

  // The access mode is ignored: shared and exclusive requests both take the plain mutex of that
  // cache.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<State*>(user)->share_locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<State*>(user)->share_locks[data].unlock();
  }

  // Prefers the pair returned last. New handles are created outside the lock, and either can be
  // null, which the caller must check.
  Transfer take() {
    {
      MutexLock lk(pool_mu);
      if (!idle.empty()) {
        Transfer t = idle.back();
        idle.pop_back();
        return t;
      }
    }
    return Transfer{curl_multi_init(), curl_easy_init()};
  }

  void give_back(Transfer t) {
    MutexLock lk(pool_mu);
    idle.push_back(t);
  }
};

CurlHttpClient::CurlHttpClient(garmin::HttpClientOptions options)
    : state_(std::make_unique<State>()) {
  // libcurl's global setup must run once per process, before other libcurl calls, even when
  // several clients are constructed at the same time.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  state_->options = std::move(options);
  state_->share = curl_share_init();
  // Without a share object the client still works; handles then keep their own caches. The lock
  // callbacks are set before any cache is shared.
  if (state_->share) {
    curl_share_setopt(state_->share, CURLSHOPT_LOCKFUNC, &State::lock);
    curl_share_setopt(state_->share, CURLSHOPT_UNLOCKFUNC, &State::unlock);
    curl_share_setopt(state_->share, CURLSHOPT_USERDATA, state_.get());
    curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
}

// No send may still be running: `idle` is read without the lock, and borrowed handles are not in
// it. The easy handles go before the share, because libcurl refuses to free a share that is in
// use.
CurlHttpClient::~CurlHttpClient() {
  for (Transfer& t : state_->idle) {
    curl_easy_cleanup(t.easy);
    curl_multi_cleanup(t.multi);
  }
  if (state_->share) curl_share_cleanup(state_->share);
}

Result<garmin::HttpResponse> CurlHttpClient::send(const garmin::HttpRequest& request,
                                                  std::stop_token stop) {
  if (request.method != "GET" && request.method != "POST")
    return AppError::network("unsupported request method");
  HeaderList headers;
  for (const garmin::HttpHeader& h : request.headers) {
    if (!valid_header_name(h.name)) return AppError::network("invalid header name");
    if (!garmin::valid_header_value(h.value))
      return AppError::network("invalid value for the '" + h.name + "' header");
    // libcurl reads "Name:" with nothing after it as an order to drop the header, so a header with
    // an empty value is written as "Name;".
    if (!headers.add(h.value.empty() ? h.name + ";" : h.name + ": " + h.value))
      return AppError::network("out of memory");
  }
  // Removes the Expect header that libcurl may add to a larger POST, which would make it wait for
  // a 100 Continue before sending the body.
  if (request.method == "POST" && !headers.add("Expect:"))
    return AppError::network("out of memory");
  if (stop.stop_requested()) return AppError::cancelled();

  Transfer t = state_->take();
  // One handle may exist without the other, so each is freed on its own and the broken pair never
  // enters the pool.
  if (!t.multi || !t.easy) {
    if (t.easy) curl_easy_cleanup(t.easy);
    if (t.multi) curl_multi_cleanup(t.multi);
    return AppError::network("could not create an HTTP transfer");
  }
  CURL* easy = t.easy;
  curl_easy_reset(easy);  // keeps the handle's live connections
  char errbuf[CURL_ERROR_SIZE] = {0};
  BodySink body;
  body.limit = request.max_body_bytes;
  auto timeout = request.timeout.count() > 0 ? request.timeout : state_->options.timeout;
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for timeouts, which is not possible in a program with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  // Lets libcurl refuse a response whose announced length is over the limit before reading it;
  // write_body catches one that announces no length.
  if (body.limit != 0)
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(body.limit));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!state_->options.ca_bundle_path.empty()) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, state_->options.ca_bundle_path.c_str());
    // Clears the default CA directory, so only the bundle's certificates count.
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  }
  if (state_->share) curl_easy_setopt(easy, CURLOPT_SHARE, state_->share);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &write_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
  if (request.method == "POST") {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // An explicit size lets the body contain zero bytes. libcurl does not copy the body, so
    // `request` must stay unchanged until the transfer ends.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.c_str());
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }

  curl_multi_add_handle(t.multi, easy);
  bool cancelled = false;
  CURLcode code = CURLE_OK;
  {
    CURLM* multi = t.multi;
    // Wakes the poll below from the thread that requests the stop. Leaving this block unregisters
    // the callback and waits for one in progress, so no late wakeup can hit the handle once it is
    // back in the pool.
    std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });
    int running = 1;
    while (true) {
      CURLMcode mc = curl_multi_perform(multi, &running);
      if (mc != CURLM_OK) {
        code = CURLE_FAILED_INIT;
        break;
      }
      // Tested before the stop token, so a transfer that has just finished keeps its result.
      if (running == 0) break;
      if (stop.stop_requested()) {
        cancelled = true;
        break;
      }
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
      if (stop.stop_requested()) {
        cancelled = true;
        break;
      }
    }
    int left = 0;
    // The transfer's own result arrives only as a message. A cancelled transfer usually leaves
    // none and `code` stays CURLE_OK, which is why `cancelled` is tested first below.
    while (CURLMsg* msg = curl_multi_info_read(multi, &left))
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) code = msg->data.result;
  }
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl_multi_remove_handle(t.multi, easy);
  // The error buffer and header list end with this call, so the pooled handle must not keep
  // pointers to them.
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  state_->give_back(t);

  if (cancelled) return AppError::cancelled();
  // Comes before the general error test, which would report a body stopped by write_body as a mere
  // write error.
  if (body.too_large || code == CURLE_FILESIZE_EXCEEDED)
    return AppError::network("the response is larger than " + std::to_string(body.limit) +
                             " bytes");
  if (code != CURLE_OK) {
    std::string text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code));
    return AppError::network(std::move(text));
  }
  // Keeps the value within uint16_t and rejects 0, which libcurl gives when no status arrived. A
  // 404 or 500 passes as a normal response for the caller to judge.
  if (status < 100 || status > 999) return AppError::network("invalid HTTP status");
  return garmin::HttpResponse{static_cast<uint16_t>(status), std::move(body.bytes)};
}

}  // namespace korvane::platform
