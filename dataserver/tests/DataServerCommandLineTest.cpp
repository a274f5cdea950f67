/*
 * Checks how ParseDataServerArguments splits a command line: the port and the listen address go
 * into the overrides, and the other arguments are passed on in their order. Bad input must give
 * false and an error text.
 */
#include "dataserver/DataServerCommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(DataServerCommandLineTest, ThePortAndTheAddressAreTakenAndTheRestIsLeftToTheShell) {
  DataServerListenOverrides overrides;
  std::vector<std::string> shell;
  std::string error;
  const std::vector<std::string> good = {"--data-dir", "/tmp/x", "--port", "0", "--listen-address", "127.0.0.1"};
  ASSERT_TRUE(ParseDataServerArguments(good, &overrides, &shell, &error)) << error;
  EXPECT_EQ(overrides.port, 0);
  EXPECT_EQ(overrides.address, "127.0.0.1");
  EXPECT_EQ(shell, (std::vector<std::string>{"--data-dir", "/tmp/x"}));

  // The same output objects are used again on purpose: the address and the left-over arguments of
  // the first call must be gone.
  ASSERT_TRUE(ParseDataServerArguments(std::vector<std::string>{"--port", "8200"}, &overrides, &shell, &error));
  EXPECT_EQ(overrides.port, 8200);
  EXPECT_TRUE(overrides.address.empty());
  EXPECT_TRUE(shell.empty());

  ASSERT_TRUE(ParseDataServerArguments(std::vector<std::string>{}, &overrides, &shell, &error));
  // -1 means that no port was given, which keeps it apart from 0, a port that may be asked for.
  EXPECT_EQ(overrides.port, -1);
}

// Fault caught: the data server took ports 1 and 65535, which the other two servers refuse.
TEST(DataServerCommandLineTest, WhatIsNoPortOrIsGivenTwiceIsRefusedAsTheOtherServersRefuseIt) {
  DataServerListenOverrides overrides;
  std::vector<std::string> shell;
  std::string error;
  // Covers a missing value, ports at or beyond the limits, text that is not wholly a number,
  // options given twice and an empty address.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--port"}, {"--port", "1"}, {"--port", "65535"}, {"--port", "-1"}, {"--port", "x"},
        {"--port", "80x"}, {"--port", "9000", "--port", "9001"}, {"--listen-address", ""},
        {"--listen-address", "a", "--listen-address", "b"}}) {
    SCOPED_TRACE(bad.size() > 1 ? bad[1] : bad[0]);
    EXPECT_FALSE(ParseDataServerArguments(bad, &overrides, &shell, &error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
