// The packet trace: owner-only files and directories, and the login's secrets
// masked while every packet keeps its length and kind.
#include "database/wire/packet_trace.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "database/wire/packet.h"
#include "database/wire/trace_mask.h"
#include "database/wire/write_buffer.h"
#include "tests/support/temp_dir.h"

namespace dw::wire {
namespace {


const std::string kSessionKey(96, 'A');  // stand-ins that stand out in a dump
const std::string kVerifier = "0123456789ABCDEF0123456789ABCDEF";
const std::string kSalt = "FEDCBA9876543210FEDCBA9876543210";
const std::string kSpeedy(160, 'C');
const std::string kPassword(320, 'D');  // longer than one length byte: sent in chunks

// The server's challenge and the client's answer, each as a whole data packet.
std::string challenge() {
    wire::WriteBuffer out;
    out.writeU8(8);
    out.writeKeyValue("AUTH_SESSKEY", kSessionKey, 0);
    out.writeKeyValue("AUTH_VFR_DATA", kVerifier, 0x4815);
    out.writeKeyValue("AUTH_PBKDF2_CSK_SALT", kSalt);
    out.writeKeyValue("AUTH_PBKDF2_VGEN_COUNT", "4096");
    out.writeKeyValue("AUTH_PBKDF2_SDER_COUNT", "3");
    out.writeKeyValue("AUTH_DBTIMEZONE", "+05:00");
    return encodePacket(PacketType::Data, std::string(2, '\0') + out.data(), false, 0);
}

std::string answer() {
    wire::WriteBuffer out;
    out.writeU8(3);
    out.writeKeyValue("AUTH_SESSKEY", kSessionKey, 1);
    out.writeKeyValue("AUTH_PBKDF2_SPEEDY_KEY", kSpeedy);
    out.writeKeyValue("AUTH_PASSWORD", kPassword);
    out.writeKeyValue("AUTH_PROGRAM_NM", "dumpwell");
    return encodePacket(PacketType::Data, std::string(2, '\0') + out.data(), false, 0);
}

std::string hexOf(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The dump's hex digits alone, so that a value split over dump lines is found too.
std::string hexDigitsOf(const std::string& trace) {
    std::string digits;
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() < 58 || line[8] != ' ') continue;  // title lines
        for (char c : line.substr(10, 48)) {
            if (c != ' ') digits += c;
        }
    }
    return digits;
}

TEST(TraceMask, SecretValuesAreMaskedAndEverythingElseKept) {
    struct Case {
        std::string packet;
        size_t secretBytes;
        std::string kept;  // a value that is no secret
    };
    const Case cases[] = {
        {challenge(), kSessionKey.size() + kVerifier.size() + kSalt.size() + 4 + 1, "+05:00"},
        {answer(), kSessionKey.size() + kSpeedy.size() + kPassword.size(), "dumpwell"},
    };
    for (const auto& [packet, secretBytes, kept] : cases) {
        std::string masked = maskLoginSecrets(packet);
        ASSERT_EQ(masked.size(), packet.size());
        EXPECT_EQ(masked.substr(0, 10), packet.substr(0, 10)) << "header and data flags";
        for (const std::string* secret : {&kSessionKey, &kVerifier, &kSalt, &kSpeedy}) {
            EXPECT_EQ(masked.find(*secret), std::string::npos);
        }
        EXPECT_EQ(masked.find(kPassword.substr(0, 100)), std::string::npos);
        // Only value bytes changed, each into '*'.
        size_t changed = 0;
        for (size_t i = 0; i < packet.size(); ++i) {
            if (masked[i] != packet[i]) {
                EXPECT_EQ(masked[i], '*') << i;
                ++changed;
            }
        }
        EXPECT_EQ(changed, secretBytes);
        EXPECT_NE(masked.find(kept), std::string::npos);
    }
}

TEST(TraceMask, OddPacketsAreHandledWithoutHarm) {
    // A value cut off by the packet's end is masked up to that end.
    std::string cut = answer().substr(0, answer().find(kSessionKey) + 10);
    std::string masked = maskLoginSecrets(cut);
    EXPECT_EQ(masked.size(), cut.size());
    EXPECT_EQ(masked.substr(masked.size() - 10), std::string(10, '*'));
    // A key's text without its length byte in front, an empty value, a key at
    // the very end, and no keys at all: nothing is masked.
    for (std::string packet : {std::string("xxAUTH_SESSKEY\x01\x04" "ABCD", 20),
                               std::string("\x01\x0C" "AUTH_SESSKEY\x00\x00", 16),
                               std::string("\x01\x0C" "AUTH_SESSKEY", 14),
                               std::string("plain data")}) {
        EXPECT_EQ(maskLoginSecrets(packet), packet);
    }
}

class TraceFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp_.ok()); }
    static mode_t modeOf(const std::filesystem::path& path) {
        struct stat status {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    }
    dw::testing::TempDir temp_{"dw-trace"};
    const std::filesystem::path dir_ = temp_.path();
};

TEST_F(TraceFileTest, FileIsOwnerOnlyAndHoldsNoSecretAsHex) {
    const std::filesystem::path file = dir_ / "trace.log";
    { std::ofstream old(file); old << "old content"; }
    std::filesystem::permissions(file, std::filesystem::perms(0644));
    {
        auto trace = PacketTrace::open(file.string());
        ASSERT_TRUE(trace);
        trace.value()->packet(TraceDirection::Receive, challenge());
        trace.value()->packet(TraceDirection::Send, answer());
    }
    EXPECT_EQ(modeOf(file), 0600u) << "an existing file is narrowed as well";
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("old content"), std::string::npos);
    EXPECT_NE(text.find("recv " + std::to_string(challenge().size()) + " bytes\n"), std::string::npos);
    EXPECT_NE(text.find("send " + std::to_string(answer().size()) + " bytes\n"), std::string::npos);

    std::string digits = hexDigitsOf(text);
    EXPECT_EQ(digits.size(), 2 * (challenge().size() + answer().size()));
    for (const std::string* secret : {&kSessionKey, &kVerifier, &kSalt, &kSpeedy}) {
        EXPECT_EQ(digits.find(hexOf(*secret)), std::string::npos);
    }
    EXPECT_EQ(digits.find(hexOf(kPassword.substr(0, 64))), std::string::npos);
    // Each packet's header (length and kind) is still there in the dump.
    EXPECT_NE(digits.find(hexOf(challenge().substr(0, 8))), std::string::npos);
    EXPECT_NE(digits.find(hexOf(answer().substr(0, 8))), std::string::npos);
}

TEST_F(TraceFileTest, MadeDirectoriesAreOwnerOnlyAndExistingOnesKeepTheirMode) {
    std::filesystem::permissions(dir_, std::filesystem::perms(0755));
    const std::filesystem::path nested = dir_ / "a" / "b";
    EXPECT_TRUE(createTraceDirectory(nested.string()));
    EXPECT_EQ(modeOf(dir_ / "a"), 0700u);
    EXPECT_EQ(modeOf(nested), 0700u);
    EXPECT_EQ(modeOf(dir_), 0755u);
    EXPECT_TRUE(createTraceDirectory(nested.string() + "/"));  // exists already

    { std::ofstream plain(dir_ / "file"); }
    EXPECT_FALSE(createTraceDirectory((dir_ / "file").string()));
    EXPECT_FALSE(createTraceDirectory((dir_ / "file" / "sub").string()));
    EXPECT_FALSE(createTraceDirectory(""));
}

}  // namespace
}  // namespace dw::wire
