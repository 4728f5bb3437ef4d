#include "common/IOService.h"

#include <boost/asio/post.hpp>
#include <boost/thread/mutex.hpp>

#include <cstdlib>
#include <utility>
#include <vector>

namespace quib_base {

IOService::IOService() : m_work(boost::asio::make_work_guard(m_service)), m_thread([this] { m_service.run(); }) {}

IOService::~IOService() {
  m_service.stop();
  m_thread.join();
}

void IOService::post(std::function<void()> task) {
  ++m_count;
  boost::asio::post(m_service, [this, task = std::move(task)] {
    task();
    --m_count;
  });
}

namespace {

constexpr size_t kPoolSize = 4;
// The index is the two top bits of rand()'s 31-bit result.
static_assert(RAND_MAX == 2147483647, "rand() gives 31 bits");
constexpr int kPoolIndexShift = 29;

boost::mutex g_serviceMutex;
std::vector<std::shared_ptr<IOService>> g_services;  // filled on first use, never shrunk

}  // namespace

std::shared_ptr<IOService> getIOService() {
  boost::mutex::scoped_lock lock(g_serviceMutex);
  if (g_services.empty()) {
    // Built aside, so that a failed thread start leaves no partial pool.
    std::vector<std::shared_ptr<IOService>> services;
    services.reserve(kPoolSize);
    for (size_t i = 0; i < kPoolSize; ++i) services.push_back(std::make_shared<IOService>());
    g_services.swap(services);
  }
  return g_services[static_cast<size_t>(rand() >> kPoolIndexShift)];
}

}  // namespace quib_base
