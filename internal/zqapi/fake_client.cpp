/*
 * Holds the out-of-line parts of the test fake. Problems and Clear walk every RPC through the
 * rpc_methods.def list, so a new RPC is covered without changes here. The destructor turns the
 * problems into GoogleTest failures. Borrow wraps the fake in a forwarding client so that code
 * which owns and destroys the clients it dials can be handed the shared fake.
 */
#include "internal/zqapi/fake_client.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zqapi {

FakeZorqaAPIClient::~FakeZorqaAPIClient() {
    // ADD_FAILURE does not abort, so every problem line is reported.
    for (const std::string& problem : Problems()) {
        ADD_FAILURE() << "FakeZorqaAPIClient: " << problem;
    }
}

std::vector<std::string> FakeZorqaAPIClient::Problems() const {
    // The lock keeps another thread's call from changing the counts while they are read.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> problems;
// Each RPC can add up to two lines, e.g. "Version: 2 scripted replies never used" and "Version: 1
// call with no scripted reply".
#define ZQAPI_RPC(service, method, request_type, reply_type)                                                   \
    if (rpc.method.pending() > 0) {                                                                            \
        problems.push_back(fmt::format("{}: {} scripted repl{} never used", #method, rpc.method.pending(),     \
                                       rpc.method.pending() == 1 ? "y" : "ies"));                             \
    }                                                                                                          \
    if (rpc.method.unexpected_calls() > 0) {                                                                   \
        problems.push_back(fmt::format("{}: {} call{} with no scripted reply", #method,                       \
                                       rpc.method.unexpected_calls(), rpc.method.unexpected_calls() == 1 ? "" : "s")); \
    }
#include "internal/zqapi/rpc_methods.def"
#undef ZQAPI_RPC
    return problems;
}

void FakeZorqaAPIClient::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
// After Clear, Problems is empty, so the destructor reports nothing.
#define ZQAPI_RPC(service, method, request_type, reply_type) rpc.method.Clear();
#include "internal/zqapi/rpc_methods.def"
#undef ZQAPI_RPC
}

namespace {

// Holds a reference, not ownership; destroying it leaves the fake's script and records in place,
// and each call goes through the fake's locked method.
class BorrowedClient final : public ZorqaAPIClient {
public:
    explicit BorrowedClient(FakeZorqaAPIClient& fake) : m_fake(fake) {}

#define ZQAPI_RPC(service, method, request_type, reply_type)                   \
    zqoutput::Result<reply_type> method(const request_type& request) override { \
        return m_fake.method(request);                                          \
    }
#include "internal/zqapi/rpc_methods.def"
#undef ZQAPI_RPC

private:
    FakeZorqaAPIClient& m_fake;
};

}  // namespace

std::unique_ptr<ZorqaAPIClient> Borrow(FakeZorqaAPIClient& fake) { return std::make_unique<BorrowedClient>(fake); }

}  // namespace zqapi
