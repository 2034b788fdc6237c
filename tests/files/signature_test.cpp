// Signatures made by the real minisign: both algorithms, a trusted and an
// untrusted key, a package changed after signing, and damaged key and
// signature files; the policy's verdict through judge_package, as every front
// end asks it.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "minisign_format.h"
#include "minisign_tool.h"
#include "package_maker.h"
#include "package_signature.h"
#include "package_verdict.h"
#include "temp_dir.h"
#include "trusted_keys.h"
#include "trusted_keys_folder.h"

namespace kolva::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Two key pairs, of which only the maker's public key lies in the trusted folder: a signature by
// the stranger is sound but not trusted. Packages and keys live in separate scratch directories.
class SignatureTest : public ::testing::Test {
 protected:
  SignatureTest() {
    maker_ = MinisignKey::make(keys_.path(), "maker");
    stranger_ = MinisignKey::make(keys_.path(), "stranger");
    // Must come before the copy, which does not create the folder and would throw.
    fs::create_directory(trusted_dir());
    fs::copy_file(maker_.pub, trusted_dir() / "maker.pub");
  }
  fs::path trusted_dir() const { return keys_.path() / "trusted"; }
  // Writes the package anew under the same name, so each round of a loop starts from an unchanged
  // file whatever the round before did to it. The device 'H' is code 72 in ASCII.
  fs::path package(const std::string& name = "fw.upd") {
    return dir_.write(name, package_text({.device = 'H', .version = "1.4"}));
  }

  TempDir dir_;
  TempDir keys_;
  MinisignKey maker_;
  MinisignKey stranger_;
};

TEST_F(SignatureTest, BothAlgorithmsOfATrustedKeyAreCheckedAndTheCommentShown) {
  // minisign's older form signs the file's own bytes, the newer one a hash of them, so each takes
  // its own way through the check.
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "hashed");
    const fs::path file = package();
    maker_.sign(file, "release 1.4\tfor H", legacy);
    const PackageVerdict verdict = judge_package(file, 'H', load_key_ring(trusted_dir()));
    EXPECT_TRUE(verdict.ok());
    EXPECT_EQ(verdict.signature.kind, SignatureCase::kTrusted);
    EXPECT_EQ(verdict.signature.key_id, maker_.id);
    EXPECT_EQ(verdict.signature.trusted_comment, "release 1.4\tfor H");
    EXPECT_EQ(verdict.image, test_image());
    // The tab, kept as it is in the verdict's field, is written here as a backslash and a "t", so
    // that a signer's comment cannot break up the line it is shown in.
    EXPECT_EQ(signature_case_text(verdict.signature),
              "signed by trusted key " + maker_.id + " (\"release 1.4\\tfor H\")");
  }
}

TEST_F(SignatureTest, APackageChangedAfterSigningIsRefusedWithNothingToSend) {
  struct Change {
    const char* what;
    bool legacy;
    bool in_comment;  // the trusted comment changed, not the package
  };
  for (const Change change :
       {Change{"one byte, hashed", false, false}, Change{"one byte, legacy", true, false},
        Change{"trusted comment", false, true}}) {
    SCOPED_TRACE(change.what);
    const fs::path file = package();
    // Signing comes before the change; the other way round the signature would fit the changed
    // file.
    maker_.sign(file, "release 1.4", change.legacy);
    if (change.in_comment) {
      std::string signature = file_text(signature_file_of(file));
      // Both texts are 11 characters long, so nothing but the comment's wording differs. The
      // change shows because minisign signs the trusted comment too, with a second signature.
      signature.replace(signature.find("release 1.4"), 11, "release 9.9");
      dir_.write("fw.upd.minisig", signature);
    } else {
      std::string bytes = file_text(file);
      // Flips one bit in the middle and leaves the size alone. Whatever that does to the package's
      // text, the verdict expected is the change after signing, not a damaged image.
      bytes[bytes.size() / 2] ^= 0x01;
      dir_.write("fw.upd", bytes);
    }
    const PackageVerdict verdict = judge_package(file, 'H', load_key_ring(trusted_dir()));
    EXPECT_EQ(verdict.fault, PackageFault::kChangedAfterSigning);
    EXPECT_EQ(verdict.signature.kind, SignatureCase::kChanged);
    EXPECT_EQ(verdict.signature.key_id, maker_.id);
    EXPECT_TRUE(verdict.image.empty()) << "nothing of it may be sent";
    EXPECT_EQ(update_refusal_message(verdict, "fw.upd", Language::kEnglish),
              "The update file was changed after it was signed: fw.upd");
    // Without the key the change cannot be seen: the package counts as signed
    // by a key that is not trusted.
    EXPECT_EQ(judge_package(file, 'H', KeyRing{}).signature.kind, SignatureCase::kUntrusted);
  }
}

TEST_F(SignatureTest, UnsignedUntrustedAndUnusableSignaturesLeaveThePackageUsable) {
  const fs::path file = package();
  const KeyRing trusted = load_key_ring(trusted_dir());
  // Has to run before the first signature is made, as the signing below leaves a file beside the
  // package.
  EXPECT_EQ(judge_package(file, 'H', trusted).signature.kind, SignatureCase::kUnsigned);

  stranger_.sign(file, "someone else");
  PackageVerdict verdict = judge_package(file, 'H', trusted);
  EXPECT_TRUE(verdict.ok());
  EXPECT_EQ(verdict.signature.kind, SignatureCase::kUntrusted);
  // The signature file itself names its key, so the id is known even though the key is not in the
  // ring.
  EXPECT_EQ(verdict.signature.key_id, stranger_.id);
  EXPECT_EQ(verdict.signature.trusted_comment, "") << "an untrusted comment is not shown";

  maker_.sign(file, "release");
  // Kept in memory because each round below overwrites the signature file; the damaged texts are
  // all made from this one or from scratch.
  const std::string good = file_text(signature_file_of(file));
  struct Damage {
    const char* what;
    std::string text;
  };
  // The oversized text passes the limit whatever the length of the good one. An empty signature
  // file counts as unreadable, not as unsigned, and a public key file shows that text from the
  // same tool but of the wrong kind is told apart.
  for (const Damage& damage : {
           Damage{"truncated", good.substr(0, good.size() / 2)},
           Damage{"oversized", good + std::string(kMaxSignatureFileBytes, 'A')},
           Damage{"garbage", "\x89PNG\r\n\x1a\n not a signature at all"},
           Damage{"empty", ""},
           Damage{"a key file", file_text(maker_.pub)},
       }) {
    SCOPED_TRACE(damage.what);
    dir_.write("fw.upd.minisig", damage.text);
    // The package is untouched in every round, so it stays usable; only what is said about its
    // signature changes.
    verdict = judge_package(file, 'H', trusted);
    EXPECT_TRUE(verdict.ok());
    EXPECT_EQ(verdict.signature.kind, SignatureCase::kUnreadable);
    EXPECT_FALSE(verdict.signature.problem.empty());
  }
}

TEST(MinisignFormatTest, TheRealToolsFilesAreReadAndDamagedOnesRefused) {
  TempDir dir;
  const MinisignKey key = MinisignKey::make(dir.path(), "k");
  const std::string pub = file_text(key.pub);
  const MinisignRead<PublicKey> read = read_public_key(pub);
  // Ends the test on a fault, since std::get below would throw on the wrong alternative.
  ASSERT_TRUE(std::holds_alternative<PublicKey>(read));
  EXPECT_EQ(key_id_text(std::get<PublicKey>(read).id), key.id);
  EXPECT_EQ(std::get<PublicKey>(read).comment, key.comment);
  EXPECT_EQ(key_id_of_text(key.id), std::get<PublicKey>(read).id);

  // CR LF line ends and a missing last line end are the same file.
  std::string crlf = pub;
  // Turns only the first line end into CR LF; the next step removes the last one, so both
  // differences are tested in a single text.
  crlf.replace(crlf.find('\n'), 1, "\r\n");
  crlf.pop_back();
  EXPECT_EQ(read_public_key(crlf), read);

  // The key's line with its line end, for putting behind comment lines of the cases' own.
  const std::string second = pub.substr(pub.find('\n') + 1);
  struct Case {
    const char* what;
    std::string text;
    MinisignFault fault;
  };
  // Cutting 10 characters takes the line end and 9 of the key's, which leaves a broken group of
  // four: not base64. Cutting 9 takes the line end and two whole groups, so the rest decodes but
  // is 6 bytes short. The oversized text also has far too many lines, yet the size is what gets
  // reported. The NUL case needs the s suffix, without which the text would stop at the NUL.
  for (const Case& c : {
           Case{"truncated", pub.substr(0, pub.size() - 10), MinisignFault::kNotBase64},
           Case{"cut at a whole group", pub.substr(0, pub.size() - 9), MinisignFault::kWrongLength},
           Case{"oversized", pub + std::string(kMaxKeyFileBytes, '\n'), MinisignFault::kTooLarge},
           Case{"a line more", pub + "extra\n", MinisignFault::kLineCount},
           Case{"a blank line more", pub + "\n", MinisignFault::kLineCount},
           Case{"no comment", second, MinisignFault::kLineCount},
           Case{"another comment", "comment: x\n" + second, MinisignFault::kNoUntrustedComment},
           Case{"a NUL", "untrusted comment: a\0b\n"s + second, MinisignFault::kControlCharacter},
           Case{"a lone CR", "untrusted comment: a\rb\n" + second,
                MinisignFault::kControlCharacter},
           Case{"garbage", "untrusted comment: x\n!!!!\n", MinisignFault::kNotBase64},
           Case{"a blank in the key", "untrusted comment: x\n " + second,
                MinisignFault::kNotBase64},
       }) {
    SCOPED_TRACE(c.what);
    const MinisignRead<PublicKey> damaged = read_public_key(c.text);
    ASSERT_TRUE(std::holds_alternative<MinisignFault>(damaged));
    EXPECT_EQ(std::get<MinisignFault>(damaged), c.fault);
  }
}

TEST(MinisignFormatTest, Base64IsStrict) {
  EXPECT_EQ(decode_base64("TWFu"), "Man");
  EXPECT_EQ(decode_base64("TWE="), "Ma");
  EXPECT_EQ(decode_base64("TQ=="), "M");
  // Padding must be complete and at the end, and the bits it leaves over must be zero. "TQ=="
  // passes because Q is 010000 and its last four bits go unused; R is 010001, so "TR==" would be a
  // second spelling of "M". In the same way "TWF=" is refused where "TWE=" passes.
  for (const char* bad : {"TWF", "TWE", "TQ=", "T===", "TR==", "TWF=", "TW=u", "TW u", "TWF\n"})
    EXPECT_EQ(decode_base64(bad), std::nullopt) << bad;
}

TEST(TrustedKeysTest, TheFolderFollowsTheSystemsPlaceForConfiguration) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<fs::path> folder;
  };
  // XDG_CONFIG_HOME goes before HOME, but only as an absolute path; a relative one is passed over.
  // APPDATA goes before HOME too, and with none of them set there is no folder.
  for (const Case& c : {
           Case{{{"HOME", "/home/u"}}, "/home/u/.config/kolva-prog/trusted-keys"},
           Case{{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}}, "/cfg/kolva-prog/trusted-keys"},
           Case{{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "relative"}},
                "/home/u/.config/kolva-prog/trusted-keys"},
           Case{{{"APPDATA", "C:/Users/u/AppData/Roaming"}, {"HOME", "/home/u"}},
                "C:/Users/u/AppData/Roaming/kolva-prog/trusted-keys"},
           Case{{}, std::nullopt},
       }) {
    // The variables come in through a function, so the cases need not touch the test process's own
    // environment.
    const auto folder = trusted_keys_folder([&](const char* name) -> std::optional<std::string> {
      const auto found = c.env.find(name);
      if (found == c.env.end()) return std::nullopt;
      return found->second;
    });
    EXPECT_EQ(folder, c.folder);
  }
}

TEST(TrustedKeysTest, TheRingTakesEveryKeyOnceAndTellsWhatIsNoKey) {
  TempDir dir;
  const MinisignKey a = MinisignKey::make(dir.path(), "a");
  const MinisignKey b = MinisignKey::make(dir.path(), "b");
  TempDir folder;
  folder.write("a.pub", file_text(a.pub));
  // The same key under a second name, with the extension in capitals: it must be recognised as a
  // key file and still be counted once.
  folder.write("a-again.PUB", file_text(a.pub));
  folder.write("b.pub", file_text(b.pub));
  folder.write("notes.txt", "not looked at");
  // Sound base64, but it decodes to only two bytes, too few for a key.
  folder.write("broken.pub", "untrusted comment: x\nRWQ=\n");
  const KeyRing ring = load_key_ring(folder.path());
  ASSERT_EQ(ring.keys.size(), 2u);
  EXPECT_EQ(key_id_text(ring.keys[0].key.id), a.id);
  // The first file by name gives the key its name: '-' sorts before '.', so "a-again.PUB" comes
  // ahead of "a.pub".
  EXPECT_EQ(ring.keys[0].name, "a-again.PUB");
  EXPECT_EQ(key_id_text(ring.keys[1].key.id), b.id);
  // Only the broken key file is listed; "notes.txt" does not have a key file's extension and is
  // left out without a word.
  ASSERT_EQ(ring.unusable.size(), 1u);
  EXPECT_EQ(ring.unusable[0].file.filename(), "broken.pub");
  EXPECT_FALSE(ring.folder_unreadable);
  // The default build carries no key of its own.
  EXPECT_TRUE(built_in_keys().keys.empty());
  // A folder that does not exist gives an empty ring and no exception, so a user who has never set
  // up keys can still have packages judged.
  EXPECT_TRUE(load_key_ring(folder.path() / "missing").keys.empty());
}

}  // namespace
}  // namespace kolva::testing
