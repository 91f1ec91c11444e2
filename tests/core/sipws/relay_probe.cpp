// A relay for tests in other languages: reads upstream URLs from standard
// input, one a line, and answers each with the relay URL (or "error: " and
// the text) on standard output. Ends when its input closes.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <iostream>
#include <string>

#include "sipws/relay_core.hpp"

int main() {
  boost::asio::thread_pool pool(2);
  auto pins = std::make_shared<dlx::PinStore>();
  dlx::RelaySlot slot(pool.get_executor());
  for (std::string line; std::getline(std::cin, line);) {
    auto url = boost::asio::co_spawn(pool, dlx::relay_for(slot, pins, pool.get_executor(), line),
                                     boost::asio::use_future)
                   .get();
    std::cout << (url ? *url : "error: " + url.error().message) << std::endl;
  }
  pool.stop();
  pool.join();
}
