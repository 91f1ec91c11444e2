// REGISTER through the relay to a real SIP server, over ws and over wss with
// the server's self-signed certificate trusted on first use.
#include <boost/asio/use_future.hpp>
#include <future>
#include <regex>
#include <sstream>

#include "kamailio.hpp"
#include "relay_fixture.hpp"
#include "util/codec.hpp"

namespace dlx::test {
namespace {

// One SIP user agent's registration, written by hand over the page's socket.
class Registration {
 public:
  // Call-ID and tag stay the same for the object's life, so a later REGISTER refreshes or removes
  // the binding an earlier one made. The page is held by reference and must outlive this object.
  Registration(PagePeer& page, std::string user, std::string ha1)
      : page_(page), user_(std::move(user)), ha1_(std::move(ha1)), call_id_(uuid_v4()), tag_(uuid_v4().substr(0, 8)) {}

  // The final status code of a REGISTER with this expiry (0: unregister),
  // answering one digest challenge; 0 when nothing came back.
  int send(int expires) {
    std::string authorization;
    for (int round = 0; round < 2; ++round) {
      // Taken before sending, so that the search covers a fast reply but not the replies to
      // earlier requests.
      const auto from = page_.log.all().size();
      page_.send_text(request(expires, authorization));
      auto reply = final_reply(from);
      if (!reply) return 0;
      // In "SIP/2.0 401 Unauthorized" the code is the three characters from offset 8.
      const int code = std::stoi(reply->substr(8, 3));
      // A 401 in the second round is the result: the credentials were refused.
      if (code != 401 || round == 1) return code;
      authorization = answer(*reply);
      if (authorization.empty()) return 0;
    }
    return 0;
  }

 private:
  // The authorization is either empty or a whole header line with its CRLF, so it can be put in as
  // it is. Each request, the authorized repeat included, gets a higher CSeq and a new Via branch,
  // which makes it a new transaction.
  std::string request(int expires, const std::string& authorization) {
    ++cseq_;
    std::ostringstream r;
    r << "REGISTER sip:dormelux.test SIP/2.0\r\n"
      << "Via: SIP/2.0/WS relaytest.invalid;branch=z9hG4bK" << uuid_v4().substr(0, 12) << "\r\n"
      << "Max-Forwards: 70\r\n"
      << "To: <sip:" << user_ << "@dormelux.test>\r\n"
      << "From: <sip:" << user_ << "@dormelux.test>;tag=" << tag_ << "\r\n"
      << "Call-ID: " << call_id_ << "\r\n"
      << "CSeq: " << cseq_ << " REGISTER\r\n"
      << "Contact: <sip:" << user_ << "@relaytest.invalid;transport=ws>;expires=" << expires << "\r\n"
      << "Expires: " << expires << "\r\n"
      << authorization << "Content-Length: 0\r\n\r\n";
    return r.str();
  }

  // Skips provisional replies: offset 8 is the first digit of the status, so "SIP/2.0 100 Trying"
  // is passed over and a 200 or 401 is returned. Text that is no SIP reply is passed over too.
  std::optional<std::string> final_reply(std::size_t from) {
    for (;;) {
      auto reply = page_.log.wait("text", from);
      if (!reply) return std::nullopt;
      if (reply->payload.starts_with("SIP/2.0 ") && reply->payload[8] != '1') return reply->payload;
      from = page_.log.all().size();
    }
  }

  // Builds the Authorization line for a challenge, or an empty string if it holds no nonce. The
  // uri has to match the request line, because it is hashed into ha2 together with the method.
  std::string answer(const std::string& challenge) {
    std::smatch m;
    std::string nonce, qop;
    if (std::regex_search(challenge, m, std::regex("nonce=\"([^\"]+)\""))) nonce = m[1];
    if (std::regex_search(challenge, m, std::regex("qop=\"([^\"]+)\""))) qop = m[1];
    if (nonce.empty()) return {};
    const std::string uri = "sip:dormelux.test";
    const std::string ha2 = md5_hex("REGISTER:" + uri);
    std::ostringstream a;
    a << "Authorization: Digest username=\"" << user_ << "\", realm=\"dormelux.test\", nonce=\"" << nonce
      << "\", uri=\"" << uri << "\", algorithm=MD5";
    // The server may offer a list such as "auth,auth-int"; "auth" is chosen from it. The count is
    // 1 because each call answers one challenge with a fresh cnonce. Without qop the older,
    // shorter hash is used.
    if (qop.find("auth") != std::string::npos) {
      const std::string cnonce = uuid_v4().substr(0, 8), nc = "00000001";
      a << ", qop=auth, nc=" << nc << ", cnonce=\"" << cnonce << "\", response=\""
        << md5_hex(ha1_ + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2) << "\"";
    } else {
      a << ", response=\"" << md5_hex(ha1_ + ":" + nonce + ":" + ha2) << "\"";
    }
    a << "\r\n";
    return a.str();
  }

  PagePeer& page_;
  std::string user_, ha1_, call_id_, tag_;
  int cseq_ = 0;
};

// Answers the first MESSAGE the page receives with 200 OK; the MESSAGE's text.
std::optional<std::string> answer_message(PagePeer& page) {
  // Starts at the beginning of the log, as the MESSAGE may have arrived before this call; the
  // REGISTER replies logged earlier are skipped.
  for (std::size_t from = 0;;) {
    auto text = page.log.wait("text", from);
    if (!text) return std::nullopt;
    from = page.log.all().size();
    if (!text->payload.starts_with("MESSAGE ")) continue;
    std::istringstream lines(text->payload);
    std::ostringstream reply;
    reply << "SIP/2.0 200 OK\r\n";
    // getline removes only the "\n", so the blank line after the headers reads as "\r", and adding
    // "\n" to a copied line restores its CRLF. The headers keep their order, which matters with
    // several Via lines: they lead the answer back to the sender.
    for (std::string line; std::getline(lines, line) && line != "\r";) {
      for (std::string name : {"Via:", "From:", "To:", "Call-ID:", "CSeq:"})
        if (line.starts_with(name)) reply << line << "\n";
    }
    reply << "Content-Length: 0\r\n\r\n";
    page.send_text(reply.str());
    return text->payload;
  }
}

// Gives each test its own kamailio and certificate. The server is optional so that a test can stop
// it and start another in its place.
class KamailioTest : public RelayFixture {
 protected:
  void SetUp() override {
    RelayFixture::SetUp();
    cert = make_test_cert(folder, "sip");
    server.emplace(folder / "kamailio", cert);
    ASSERT_TRUE(server->ready()) << "kamailio did not start:\n" << server->log();
  }
  // The reverse of SetUp: the server works in a folder below the fixture's, so it stops first.
  void TearDown() override {
    server.reset();
    RelayFixture::TearDown();
  }
  // Runs the relay set-up on the pool and blocks the test's thread until it has a URL or an error.
  Result<std::string> call(const std::string& upstream) {
    return asio::co_spawn(pool, relay_for(slot, pins, pool.get_executor(), upstream), asio::use_future).get();
  }

  TestCert cert;
  std::optional<Kamailio> server;
  RelaySlot slot{pool.get_executor()};
};

// Unregistering at the end of a round empties the location table, so the wss round cannot pass on
// the binding of the ws round. The contact says transport=ws in both, since request() writes it
// that way.
TEST_F(KamailioTest, RegistersAndUnregistersOverWsAndWss) {
  for (std::string scheme : {"ws", "wss"}) {
    SCOPED_TRACE(scheme);
    const auto port = scheme == "ws" ? server->ws_port() : server->wss_port();
    auto url = call(scheme + "://127.0.0.1:" + std::to_string(port) + "/");
    ASSERT_TRUE(url) << url.error().message;
    auto page = open_page(page_io.io, *url);
    ASSERT_TRUE(page.peer) << page.error;
    Registration alice(*page.peer, "1001", ha1_of("1001", Kamailio::password_1001));
    EXPECT_EQ(alice.send(300), 200) << server->log();
    EXPECT_NE(server->locations().find("sip:1001@relaytest.invalid;transport=ws"), std::string::npos)
        << server->locations();
    EXPECT_EQ(alice.send(0), 200);
    EXPECT_EQ(server->locations().find("sip:1001@relaytest.invalid"), std::string::npos) << server->locations();
  }
  // The pins are shared with the relay, hence the lock. They are keyed by host without port, and
  // the wss round is the one that meets a certificate.
  std::lock_guard lock(pins->mutex);
  EXPECT_EQ(pins->first_use_pins["127.0.0.1"], cert.fingerprint);
}

// The page registers first, so that the server knows where to deliver a MESSAGE for 1001.
TEST_F(KamailioTest, ServerSideMessageReachesThePageAndItsAnswerComesBack) {
  auto url = call("wss://127.0.0.1:" + std::to_string(server->wss_port()) + "/");
  ASSERT_TRUE(url);
  auto page = open_page(page_io.io, *url);
  ASSERT_TRUE(page.peer) << page.error;
  Registration desk(*page.peer, "1001", ha1_of("1001", Kamailio::password_1001));
  ASSERT_EQ(desk.send(300), 200);
  // sipp blocks until its MESSAGE is answered, and the answer comes from this thread, so it needs
  // a thread of its own. If an assertion below returns early, the future's destructor still waits
  // for sipp, which its 10 second timeout bounds.
  auto sipp = std::async(std::launch::async, [&] { return server->sipp("message.xml", "1001"); });
  auto message = answer_message(*page.peer);
  ASSERT_TRUE(message) << server->log();
  EXPECT_NE(message->find("Wake-up call for room 12 at 07:00"), std::string::npos);
  EXPECT_EQ(sipp.get(), 0) << "sipp saw no 200";
}

// The first 401 is the usual challenge; send() answers it with the wrong hash and returns the
// second one. The empty lookup shows that no binding was stored.
TEST_F(KamailioTest, WrongHa1IsChallengedAgain) {
  auto url = call("ws://127.0.0.1:" + std::to_string(server->ws_port()) + "/");
  ASSERT_TRUE(url);
  auto page = open_page(page_io.io, *url);
  ASSERT_TRUE(page.peer) << page.error;
  Registration intruder(*page.peer, "1001", ha1_of("1001", "guess"));
  EXPECT_EQ(intruder.send(300), 401);
  EXPECT_EQ(server->locations().find("sip:1001@"), std::string::npos);
}

TEST_F(KamailioTest, SameRelayUrlRegistersAgainAfterTheServerRestarts) {
  auto url = call("wss://127.0.0.1:" + std::to_string(server->wss_port()) + "/");
  ASSERT_TRUE(url);
  auto page = open_page(page_io.io, *url);
  ASSERT_TRUE(page.peer) << page.error;
  {
    Registration porter(*page.peer, "1002", ha1_of("1002", Kamailio::password_1002));
    EXPECT_EQ(porter.send(300), 200);
  }
  // Copied before the reset destroys the object. The relay's URL stands for an upstream with this
  // wss port, so the new server has to listen there again.
  const auto ws_port = server->ws_port(), wss_port = server->wss_port();
  server.reset();
  // The page learns of it from its socket: a close frame without a code.
  auto closed = page.peer->log.wait("close", 0);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->code, 0);

  // A new folder, because a ctl.sock left in the old one could make the server look ready too
  // early. The certificate is the same, so it still matches the fingerprint pinned on first use.
  server.emplace(folder / "kamailio-again", cert, ws_port, wss_port);
  ASSERT_TRUE(server->ready()) << server->log();
  auto again = open_page(page_io.io, *url);
  ASSERT_TRUE(again.peer) << again.error;
  // A new agent with its own Call-ID, whose CSeq starts over; the restarted server must challenge
  // and accept it through the old relay URL.
  Registration porter(*again.peer, "1002", ha1_of("1002", Kamailio::password_1002));
  EXPECT_EQ(porter.send(300), 200);
  EXPECT_NE(server->locations().find("sip:1002@relaytest.invalid"), std::string::npos);
}

}  // namespace
}  // namespace dlx::test
