// sip_relay hands its decoded upstream to the softphone relay, when the
// relay is part of this build.
#include "commands/bodies.hpp"

#if DORMELUX_HAVE_SIPWS
#include "sipws/relay.hpp"
#endif

namespace dlx {

Task<> cmd_sip_relay(AppStatePtr st, SipRelayArgs args) {
#if DORMELUX_HAVE_SIPWS
  Result<std::string> url = co_await sip_relay(std::move(st), std::move(args.upstream));
  if (!url) co_return error_result(std::move(url.error().message));
  co_return json_result(*url);
#else
  co_return error_result(not_available_text);
#endif
}

}  // namespace dlx
