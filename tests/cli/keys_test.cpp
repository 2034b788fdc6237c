// The trusted keys and the signature policy on the command line: `keys`,
// the signature column of `packages`, and `flash` telling the case before it
// asks, refusing a package changed after signing whatever --force says, and
// with --require-signature sending only a trusted package. Keys and
// signatures are made by the real minisign.
#include "cli_fixture.h"
#include "minisign_tool.h"
#include "package_maker.h"

namespace kolva::testing {
namespace {

namespace fs = std::filesystem;

// Runs the command line in process against keys and signatures made for each test. The fixture
// makes two key pairs and points the tool's key directory into a temporary folder; a test then
// trusts the maker's key if it needs to, writes packages, signs some and perhaps alters one after
// signing. The order matters: a signature covers the bytes present when it was made. Flash tests
// also start a simulator, whose record of commands shows whether a refusal came before anything
// was sent.
class KeysTest : public CliTest {
 protected:
  KeysTest() {
    // Only the path is set here, the directory is not made. A later test relies on this when it
    // checks that refused keys leave no directory behind.
    env_.keys_dir = config_.path() / "kolva-prog" / "trusted-keys";
    maker_ = MinisignKey::make(secrets_.path(), "maker");
    stranger_ = MinisignKey::make(secrets_.path(), "stranger");
  }
  // A failed ASSERT returns from this helper only, so the calling test would run on without a
  // trusted key and fail again further down.
  void trust_maker() {
    const CliRun added = run({"keys", "add", maker_.pub.string(), "--yes"});
    ASSERT_EQ(added.code, kDone) << added.err;
  }
  // The text is the same for every name, so packages differ only in how they are signed or altered
  // afterwards. The returned path goes straight to sign().
  fs::path package(const std::string& name) {
    return dir_.write(name, package_text({.device = 'H', .version = "1.4"}));
  }

  TempDir config_;
  TempDir secrets_;  // the makers' key pairs, apart from the working directory
  MinisignKey maker_;
  // Never added to the trusted keys, so its signatures are valid but come from an unknown signer.
  MinisignKey stranger_;
};

TEST_F(KeysTest, AKeyIsAddedOnlyWhenConfirmedListedAndRemoved) {
  const CliRun no = run({"keys", "add", maker_.pub.string()}, "n\n");
  EXPECT_EQ(no.code, kBadInput);
  EXPECT_NE(no.out.find("Key " + maker_.id + " (\"" + maker_.comment + "\")"), std::string::npos)
      << no.out;
  // The first line of the error output is skipped and the rest must be one sentence. Without a
  // line end, find() gives npos, npos + 1 wraps to 0, and the whole text is checked.
  EXPECT_TRUE(one_sentence(no.err.substr(no.err.find('\n') + 1))) << no.err;
  EXPECT_FALSE(fs::exists(env_.keys_dir / (maker_.id + ".pub")));

  const CliRun yes = run({"keys", "add", maker_.pub.string()}, "y\n");
  ASSERT_EQ(yes.code, kDone) << yes.err;
  EXPECT_EQ(file_text(env_.keys_dir / (maker_.id + ".pub")), file_text(maker_.pub))
      << "kept as the maker wrote it";

  const CliRun list = run({"keys", "list", "--json"});
  ASSERT_EQ(list.code, kDone) << list.err;
  ASSERT_EQ(list.json()["keys"].size(), 1u);
  EXPECT_EQ(list.json()["keys"][0]["id"], maker_.id);
  EXPECT_EQ(list.json()["keys"][0]["comment"], maker_.comment);

  // An id in small letters names the same key.
  std::string lower = maker_.id;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(run({"keys", "remove", lower}).code, kDone);
  EXPECT_TRUE(run({"keys", "list", "--json"}).json()["keys"].empty());
  // The lower-case removal already took the key, so its exact id now finds nothing and is refused.
  const CliRun again = run({"keys", "remove", maker_.id});
  EXPECT_EQ(again.code, kBadInput);
  EXPECT_TRUE(one_sentence(again.err)) << again.err;
}

TEST_F(KeysTest, WhatIsNoPublicKeyIsNotAdded) {
  const std::string pub = file_text(maker_.pub);
  // Half a key, a whole key with 8192 letters after it, a few binary bytes and the secret key. The
  // binary literal is split after \x7f because a hex escape would otherwise take the E as another
  // digit.
  for (const std::string& text : {pub.substr(0, pub.size() / 2), pub + std::string(8192, 'A'),
                                  std::string("\x7f"
                                              "ELF\2\1"),
                                  file_text(secrets_.path() / "maker.key")}) {
    dir_.write("offered.pub", text);
    const CliRun r = run({"keys", "add", "offered.pub", "--yes"});
    EXPECT_EQ(r.code, kBadInput);
    EXPECT_TRUE(one_sentence(r.err)) << r.err;
    EXPECT_NE(r.err.find("cannot be trusted as a key"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(env_.keys_dir));
}

TEST_F(KeysTest, PackagesTellsWhoSignedEachAndSkipsAChangedOne) {
  trust_maker();
  maker_.sign(package("a-trusted.upd"), "release 1.4");
  package("b-unsigned.upd");
  stranger_.sign(package("c-untrusted.upd"), "who knows");
  const fs::path changed = package("d-changed.upd");
  maker_.sign(changed, "release 1.4", true);
  std::string bytes = file_text(changed);
  // XOR with 1 is sure to change the byte while the length stays the same, so only the content can
  // give the change away.
  bytes[bytes.size() - 5] ^= 0x01;
  dir_.write("d-changed.upd", bytes);

  const CliRun text = run({"packages", "--device", "H"});
  ASSERT_EQ(text.code, kDone) << text.err;
  // The signature column starts two spaces after the longest name listed: 15 + 2 = 17, hence four
  // spaces after this 13-character name and three after the 14-character one below.
  EXPECT_NE(
      text.out.find("a-trusted.upd    signed by trusted key " + maker_.id + " (\"release 1.4\")\n"),
      std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("b-unsigned.upd   unsigned\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("signed by key " + stranger_.id + ", which is not trusted"),
            std::string::npos)
      << text.out;

  const nlohmann::json j = run({"packages", "--device", "H", "--json"}).json();
  ASSERT_EQ(j["packages"].size(), 3u);
  // Whole objects are compared, so an extra or missing field fails. The trusted comment appears
  // only for the trusted key; the stranger's "who knows" must not be passed on.
  EXPECT_EQ(j["packages"][0]["signature"],
            (nlohmann::json{
                {"case", "trusted"}, {"key_id", maker_.id}, {"trusted_comment", "release 1.4"}}));
  EXPECT_EQ(j["packages"][1]["signature"],
            (nlohmann::json{{"case", "unsigned"}, {"key_id", nullptr}}));
  EXPECT_EQ(j["packages"][2]["signature"],
            (nlohmann::json{{"case", "untrusted"}, {"key_id", stranger_.id}}));
  // A changed package is left out of the list with a reason, and the command still succeeds for
  // the others.
  ASSERT_EQ(j["skipped"].size(), 1u);
  EXPECT_EQ(j["skipped"][0]["file"], "d-changed.upd");
  EXPECT_NE(j["skipped"][0]["reason"].get<std::string>().find("changed after it was signed"),
            std::string::npos);
}

TEST_F(KeysTest, AChangedPackageIsNeverSentWhateverForceSays) {
  trust_maker();
  const fs::path file = package("fw.upd");
  maker_.sign(file, "release 1.4");
  std::string bytes = file_text(file);
  bytes[bytes.size() / 3] ^= 0x20;
  dir_.write("fw.upd", bytes);
  // With a simulator running, the empty command list at the end shows that flash stopped by
  // itself, not that there was no device to talk to.
  start_sim({.version_after_upload = sim::VersionPair{1, 4}});
  const CliRun r = run_on_sim({"flash", "fw.upd", "--force", "--yes"});
  EXPECT_EQ(r.code, kBadInput);
  EXPECT_TRUE(one_sentence(r.err)) << r.err;
  EXPECT_NE(r.err.find("changed after it was signed by trusted key " + maker_.id),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(sim().commands().empty()) << "not a frame on the wire";
}

TEST_F(KeysTest, FlashTellsTheCaseBeforeItAsksAndRequireSignatureSendsOnlyTrusted) {
  trust_maker();
  maker_.sign(package("trusted.upd"), "release 1.4");
  package("unsigned.upd");
  stranger_.sign(package("untrusted.upd"), "who knows");
  start_sim({.version_after_upload = sim::VersionPair{1, 4}});

  const CliRun asked = run_on_sim({"flash", "untrusted.upd"}, "n\n");
  EXPECT_EQ(asked.code, kBadInput);
  EXPECT_NE(
      asked.out.find("The package is signed by key " + stranger_.id + ", which is not trusted.\n"),
      std::string::npos)
      << asked.out;
  // Only the F commands must be absent here: unlike the refusals below, this run got as far as the
  // question, and other commands are not ruled out.
  EXPECT_TRUE(sim().commands("F").empty());

  for (const char* refused : {"unsigned.upd", "untrusted.upd"}) {
    SCOPED_TRACE(refused);
    // The simulator is shared by all runs in this test and its record keeps growing, so the count
    // is compared with the one just before this run.
    const std::size_t before = sim().commands().size();
    const CliRun r = run_on_sim({"flash", refused, "--require-signature", "--yes", "--force"});
    EXPECT_EQ(r.code, kBadInput);
    EXPECT_TRUE(one_sentence(r.err)) << r.err;
    EXPECT_NE(r.err.find("--require-signature sends only packages signed by a trusted key"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(sim().commands().size(), before) << "not a frame on the wire";
  }

  const CliRun sent =
      run_on_sim({"flash", "trusted.upd", "--require-signature", "--yes", "--json"});
  ASSERT_EQ(sent.code, kDone) << sent.err;
  EXPECT_EQ(sent.json()["signature"]["case"], "trusted");
  // The full list of accepted blocks must be exactly the two passes of this run, so a block let
  // through by one of the three earlier runs would show up here too.
  EXPECT_EQ(sim().accepted_blocks(), both_passes(test_image()));
}

}  // namespace
}  // namespace kolva::testing
