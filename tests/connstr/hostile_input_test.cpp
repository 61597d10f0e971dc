// Inputs shaped like fuzzing: huge, binary or deeply nested. Each must end in a result or a
// clean fault, without a crash and without running away in time or memory.
#include <gtest/gtest.h>

#include <random>

#include "connstr_test_support.h"
#include "database/connstr/connect_descriptor.h"
#include "database/connstr/connection_string_reader.h"
#include "database/connstr/url_reader.h"

namespace dw {
namespace {

Result<ConnectionSettings> read(const std::string& dsn) {
    return readConnectionString(dsn, testing_support::fixedEnvironment());
}

TEST(HostileInput, HugeAndBinaryStrings) {
    const std::string megabyte(1 << 20, 'a');
    EXPECT_TRUE(read("oracle://u:p@db:1521/" + megabyte).ok());
    EXPECT_EQ(read("oracle://u:p@db:1521/orcl?" + megabyte).error().text, "unknown URL option: " + megabyte);
    EXPECT_FALSE(read("oracle://u:" + std::string(1 << 20, '%') + "@db:1521/orcl").ok());
    EXPECT_FALSE(read(std::string(1 << 20, '@')).ok());
    EXPECT_FALSE(read(std::string(1 << 20, ':')).ok());
    EXPECT_FALSE(read(std::string(1 << 20, '[')).ok());

    std::mt19937 random(7);
    std::string binary(1 << 20, '\0');
    for (char& c : binary) c = static_cast<char>(random());
    auto settings = read(binary);
    ASSERT_FALSE(settings.ok());
    EXPECT_TRUE(settings.error().text.starts_with("parse \""));
    for (int i = 0; i < 200; ++i) {
        std::string shortBinary(random() % 64, '\0');
        for (char& c : shortBinary) c = "oracle:/@?#%[]&=;+ 0123abcd\x01\xff"[random() % 30];
        (void)read(shortBinary);
    }
}

TEST(HostileInput, DeeplyNestedDescriptors) {
    const std::string open(100000, '(');
    EXPECT_EQ(read("oracle://u:p@:/orcl?CONNSTR=" + open).error().text, "no address passed in connection string");

    std::string repeatedAddress;
    for (int i = 0; i < 100000; ++i) repeatedAddress += "(ADDRESS=(HOST=a)";
    EXPECT_TRUE(readDescriptorAddresses(repeatedAddress)->empty());

    std::string nestedAddresses;
    for (int i = 0; i < 100000; ++i) nestedAddresses += "(ADDRESS=";
    nestedAddresses += "(HOST=deep))";
    auto servers = readDescriptorAddresses(nestedAddresses);
    ASSERT_TRUE(servers.ok());
    EXPECT_EQ(servers.value(), (std::vector<ServerEntry>{{"", "deep", 1521}}));

    std::string blanks = "(" + std::string(1 << 20, ' ');
    EXPECT_FALSE(readDescriptorConnectData(blanks).serviceName.has_value());
}

TEST(HostileInput, TenThousandOptions) {
    std::string query;
    for (int i = 0; i < 10000; ++i) query += "SERVER=h" + std::to_string(i) + ":1&AUTH SERV=s" + std::to_string(i) + "&";
    auto settings = read("oracle://u:p@db:1521/orcl?" + query);
    ASSERT_TRUE(settings.ok()) << settings.error().text;
    EXPECT_EQ(settings->servers.size(), 10001u);
    EXPECT_EQ(settings->servers.back().host, "h9999");
    EXPECT_EQ(settings->authServices.size(), 10000u);

    std::string unknown;
    for (int i = 0; i < 10000; ++i) unknown += "k" + std::to_string(10000 + i) + "=1&";
    EXPECT_EQ(read("oracle://u:p@db:1521/orcl?" + unknown).error().text, "unknown URL option: k10000");
}

}  // namespace
}  // namespace dw
