// The relay transport against the fixture HTTPS server standing for the central
// server: the record byte for byte, the replies that count as accepted, the busy
// flag, on both HTTP stacks.
#include <gtest/gtest.h>

#include "http_fixture.h"
#include "mail/mail_message.h"
#include "mail/mail_transports.h"
#include "mail_test_support.h"
#include "net/net_settings.h"
#include "store/options_data.h"
#include "test_pki.h"

namespace cv {
namespace {

using testing::FixtureRequest;
using testing::FixtureResponse;
using testing::FixtureServer;
using testing::TestFolder;
using testing::WriteTestFile;

// Packs the least significant byte first, by shifting, so the result does not depend on the byte
// order of the machine. For example 35 gives the bytes 23 00 00 00 in hex.
std::string Le32(uint32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

// A text in the record is its byte length followed by its bytes, with no terminator; an empty text
// is therefore four zero bytes.
std::string Field(const std::string& text) { return Le32(static_cast<uint32_t>(text.size())) + text; }

// The parameter chooses the HTTP stack, so each test body runs once on either one and must not
// rely on details of a single stack.
class RelayTest : public ::testing::TestWithParam<bool> {
 protected:
  // One set of certificates serves the whole suite. SetUp passes its CA file to the network
  // settings so that the client can verify the fixture server.
  static void SetUpTestSuite() { pki_ = new testing::TestPki(PrivateTempFolder() + "relay-test-ca.pem"); }
  static void TearDownTestSuite() {
    delete pki_;
    pki_ = nullptr;
  }
  void SetUp() override {
    NetSettings net;
    net.extraCaFile = pki_->CaFile();
    net.dontUseWinsock = GetParam() ? 0 : 1;  // true: the own stack
    ApplyNetSettings(net);
    server_ = std::make_unique<FixtureServer>(&pki_->Server());
    // The handler reads reply_ and status_ when a request arrives, so a test can change both
    // between two sendings without registering it again.
    server_->Handle("/QMMail", [this](const FixtureRequest&) {
      FixtureResponse r = FixtureResponse::Text(reply_, "text/plain");
      r.status = status_;
      return r;
    });
    g_Options.serverHost = "127.0.0.1:" + std::to_string(server_->Port());
  }
  void TearDown() override {
    server_.reset();
    // The network settings outlive the fixture; putting the defaults back keeps the test CA and
    // the chosen stack out of later tests.
    ApplyNetSettings(NetSettings{});
  }

  std::unique_ptr<CMailDlg> Message() {
    auto mail = std::make_unique<CMailDlg>(MailTransportKind::kRelay);
    mail->sender = "redazione@clipvane.example";
    mail->recipients = "anna@example.org; piero@example.org";
    mail->subject = "Rassegna";
    mail->text = "Testo";
    mail->footer = "Firma";
    return mail;
  }

  static testing::TestPki* pki_;
  std::unique_ptr<FixtureServer> server_;
  std::string reply_ = "Mail sent to 2 recipients";
  int status_ = 200;
  testing::RecordingPrompts prompts_;
};

testing::TestPki* RelayTest::pki_ = nullptr;

TEST_P(RelayTest, TheRecordWithoutAttachmentsIsByteExact) {
  auto mail = Message();
  mail->sender = "";  // packed as a zero length and no bytes
  ASSERT_TRUE(mail->Send());
  const auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/QMMail");
  // The footer is joined to the text by a blank line, and both travel as one field.
  const std::string text = "Testo\n\nFirma";
  const std::string fields = Field("") + Field("anna@example.org; piero@example.org") + Field("Rassegna") + Field(text);
  // The leading length counts itself and the attachment count. Here that is 4 + 71 + 4 = 79, where
  // 71 is four length prefixes plus 0, 35, 8 and 12 bytes of text.
  const std::string expected = Le32(static_cast<uint32_t>(4 + fields.size() + 4)) + fields + Le32(0);
  EXPECT_EQ(requests[0].body, expected);
  // 4 + 4 x 5 + the four texts.
  EXPECT_EQ(requests[0].body.size(), 4 + 4 * 5 + 0 + 35 + 8 + text.size());
  EXPECT_FALSE(TheNetworkGate().Busy());
}

TEST_P(RelayTest, AttachmentsFollowWithTheirNamesAndWholeContent) {
  const std::string dir = TestFolder("relay-attach");
  std::string big;
  // Since 7 and 256 share no factor, the content runs through every byte value, zero and line
  // breaks included, which shows that it is sent as binary data.
  for (int i = 0; i < 3000; ++i) big += static_cast<char>(i * 7);
  const std::string file = WriteTestFile(dir, "cvt00002.tmp", big);
  const std::string index = WriteTestFile(dir, "index.html", "<html/>");
  auto mail = Message();
  mail->subject = "";  // the default subject goes out
  mail->AddAttachmentAtTail(file, "rassegna.pdf", true);
  // Added second but at the head, so the index must come before the PDF in the record.
  mail->AddAttachmentAtHead(index, "Index_240305_7.html");
  ASSERT_TRUE(mail->Send());
  ASSERT_EQ(server_->Requests().size(), 1u);
  const std::string fields = Field("redazione@clipvane.example") + Field("anna@example.org; piero@example.org") +
                             Field("messaggio di Clipdesk") + Field("Testo\n\nFirma") + Le32(2) +
                             Field("Index_240305_7.html") + Field("<html/>") + Field("rassegna.pdf") + Field(big);
  // The attachment count is already part of fields here, so only the four bytes of the length
  // itself are added.
  EXPECT_EQ(server_->Requests()[0].body, Le32(static_cast<uint32_t>(4 + fields.size())) + fields);
  EXPECT_FALSE(FileExists(file));  // temporary
  EXPECT_TRUE(FileExists(index));  // the caller's
}

// Both conditions are needed: status 200 and a body starting with "Mail" in exactly this case.
// "Mail" with status 500 fails, and so does "mail sent" with 200.
TEST_P(RelayTest, OnlyAReplyBeginningWithMailIsSuccess) {
  struct {
    const char* reply;
    int status;
    bool accepted;
  } cases[] = {
      {"Mail", 200, true},
      {"Mail sent, thanks", 200, true},
      {"mail sent", 200, false},
      {"", 200, false},
      {"Error: no recipient", 200, false},
      {"Mail", 500, false},
      {"<html>Not Found</html>", 404, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    reply_ = c.reply;
    status_ = c.status;
    auto mail = Message();
    EXPECT_EQ(mail->Send(), c.accepted);
    EXPECT_FALSE(TheNetworkGate().Busy());
  }
  EXPECT_TRUE(RelayAccepted("Mail"));
  EXPECT_FALSE(RelayAccepted("Mai"));
  // The relay says nothing itself: its caller reports.
  EXPECT_TRUE(prompts_.Boxes().empty());
}

TEST_P(RelayTest, TheBusyFlagIsTakenOnlyWhenFreeAndAlwaysGivenBack) {
  NetworkGate& gate = TheNetworkGate();
  ASSERT_FALSE(gate.Busy());
  server_->Handle("/QMMail", [&](const FixtureRequest&) {
    // Checked inside the handler because that is a moment when the request is certainly under way.
    EXPECT_TRUE(gate.Busy());  // held while the request runs
    return FixtureResponse::Text("Mail", "text/plain");
  });
  auto first = Message();
  EXPECT_TRUE(first->Send());
  EXPECT_FALSE(gate.Busy());

  // A job that holds the flag keeps it: the relay does not give back what it did not take.
  ASSERT_TRUE(gate.TryTake());
  auto second = Message();
  EXPECT_TRUE(second->Send());
  EXPECT_TRUE(gate.Busy());
  // The test took the flag, so the test must release it; otherwise the last check below would find
  // it still busy.
  gate.Release();

  // A server that does not answer: the flag still comes back.
  g_Options.serverHost = "127.0.0.1:1";
  auto third = Message();
  EXPECT_FALSE(third->Send());
  EXPECT_FALSE(gate.Busy());
}

TEST_P(RelayTest, AnUnreadableAttachmentSendsNothing) {
  const std::string dir = TestFolder("relay-missing");
  auto mail = Message();
  mail->AddAttachmentAtTail(dir + "gone.pdf", "rassegna.pdf");
  std::string record, error;
  EXPECT_FALSE(BuildRelayRecord(*mail, record, error));
  // A failed build leaves no partial record behind, and the sending gives up before any request
  // reaches the server.
  EXPECT_TRUE(record.empty());
  EXPECT_FALSE(mail->Send());
  EXPECT_TRUE(server_->Requests().empty());
  EXPECT_FALSE(TheNetworkGate().Busy());
}

INSTANTIATE_TEST_SUITE_P(BothStacks, RelayTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "OwnStack" : "LibraryStack"; });

}  // namespace
}  // namespace cv
