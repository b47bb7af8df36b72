#pragma once
// A scripted ZorqaAPIClient for tests: records every request per method and replays
// the replies or statuses scripted for that method, in order. A scripted reply that
// is never used, or a call with nothing scripted, fails the running test.

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/zqapi/client.h"

namespace zqapi {

// The script and the record of one method.
template <typename Request, typename Reply>
class FakeMethod {
public:
    // Queues `reply` as the answer to the next unanswered call.
    void Return(Reply reply) { m_script.emplace_back(std::move(reply)); }
    // Queues a failure (daemon status code and message) for the next unanswered call.
    void Fail(int code, std::string message) { m_script.emplace_back(zqoutput::Fail({code, std::move(message)})); }

    // Requests received so far, oldest first.
    const std::vector<Request>& requests() const { return m_requests; }
    size_t pending() const { return m_script.size(); }
    size_t unexpected_calls() const { return m_unexpected; }

    // Records `request` and pops the next scripted answer; an unscripted call answers
    // code 12 (unimplemented) and counts as unexpected.
    zqoutput::Result<Reply> Answer(const Request& request, const char* method) {
        m_requests.push_back(request);
        if (m_script.empty()) {
            ++m_unexpected;
            return zqoutput::Fail({12, std::string("fake daemon: no reply scripted for ") + method});
        }
        zqoutput::Result<Reply> next = std::move(m_script.front());
        m_script.pop_front();
        return next;
    }

    void Clear() {
        m_script.clear();
        m_requests.clear();
        m_unexpected = 0;
    }

private:
    std::deque<zqoutput::Result<Reply>> m_script;
    std::vector<Request> m_requests;
    size_t m_unexpected = 0;
};

// Every RPC of both services, each a FakeMethod named like the RPC:
//   fake.rpc.PhysicalDriveList.Return(reply);  fake.rpc.PhysicalDriveList.requests()
struct FakeMethods {
#define ZQAPI_RPC(service, method, request_type, reply_type) FakeMethod<request_type, reply_type> method;
#include "internal/zqapi/rpc_methods.def"
#undef ZQAPI_RPC
};

class FakeZorqaAPIClient final : public ZorqaAPIClient {
public:
    FakeZorqaAPIClient() = default;
    FakeZorqaAPIClient(const FakeZorqaAPIClient&) = delete;
    FakeZorqaAPIClient& operator=(const FakeZorqaAPIClient&) = delete;
    // Fails the running GoogleTest test when Problems() is not empty.
    ~FakeZorqaAPIClient() override;

#define ZQAPI_RPC(service, method, request_type, reply_type)                   \
    zqoutput::Result<reply_type> method(const request_type& request) override { \
        std::lock_guard<std::mutex> lock(m_mutex);                              \
        return rpc.method.Answer(request, #method);                             \
    }
#include "internal/zqapi/rpc_methods.def"
#undef ZQAPI_RPC

    // One line per scripted reply never used and per call with nothing scripted,
    // e.g. "Version: 1 scripted reply never used". Empty when the script was followed.
    std::vector<std::string> Problems() const;
    // Forgets every script, record and problem (a test that means to leave replies).
    void Clear();

    FakeMethods rpc;

private:
    mutable std::mutex m_mutex;
};

// A client that forwards every call to `fake`, for code that owns the clients it
// dials (each command dials its own). `fake` must outlive it.
std::unique_ptr<ZorqaAPIClient> Borrow(FakeZorqaAPIClient& fake);

}  // namespace zqapi
