#include "transport/CommRBLManager.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Puts the first octet in the highest byte: Address(127, 0, 0, 2) is 0x7F000002.
constexpr uint32_t Address(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a << 24 | b << 16 | c << 8 | d; }

// Answers from a table and records every name asked; names not in the table
// do not resolve.
class CFakeResolver final : public CCommRBLResolver {
 public:
  // The table and the log belong to the fixture. The manager owns the resolver, so these pointers
  // are how a test changes answers and reads queries after handing it over.
  CFakeResolver(std::map<std::string, std::vector<uint32_t>>* answers, std::vector<std::string>* queries)
      : m_answers(answers), m_queries(queries) {}

  bool ResolveIPv4(const CCoreString& name, std::vector<uint32_t>* addresses) override {
    // Cleared first, so a name that does not resolve leaves no addresses of an earlier lookup
    // behind.
    addresses->clear();
    CCoreString copy(name);
    m_queries->emplace_back(copy.GetBuffer());
    const auto found = m_answers->find(m_queries->back());
    if (found == m_answers->end()) {
      return false;
    }
    *addresses = found->second;
    return true;
  }

 private:
  std::map<std::string, std::vector<uint32_t>>* m_answers;
  std::vector<std::string>* m_queries;
};

class CommRBLManagerTest : public ::testing::Test {
 protected:
  // The resolver gets the addresses of m_answers and m_queries, so both have to stay declared
  // before m_manager: they are then built before it and destroyed after it.
  CommRBLManagerTest() : m_manager(std::make_unique<CFakeResolver>(&m_answers, &m_queries)) {}

  // An enabled checker with the zones.
  void Enable(const std::vector<std::string>& zones) {
    m_manager.SetEnabled(true);
    for (const std::string& zone : zones) {
      // A failed ASSERT leaves only this helper, not the test that called it.
      ASSERT_TRUE(m_manager.AddZone(zone.c_str()));
    }
  }
  void Answer(const std::string& name, std::vector<uint32_t> addresses) { m_answers[name] = std::move(addresses); }
  bool IsAllowed(const std::string& peer) { return m_manager.IsAllowed(peer.c_str()); }

  std::map<std::string, std::vector<uint32_t>> m_answers;
  std::vector<std::string> m_queries;
  CCommRBLManager m_manager;
};

TEST_F(CommRBLManagerTest, DisabledByDefaultAndAsksNobody) {
  EXPECT_FALSE(m_manager.IsEnabled());
  EXPECT_TRUE(m_manager.GetZones().empty());
  ASSERT_TRUE(m_manager.AddZone("bl.example"));
  // This answer would list the peer, so it is the disabled state alone that lets it through.
  Answer("40.30.20.11.bl.example", {Address(127, 0, 0, 2)});
  EXPECT_TRUE(IsAllowed("11.20.30.40"));
  EXPECT_FALSE(m_manager.IsListed("11.20.30.40"));
  EXPECT_TRUE(m_queries.empty());
}

TEST_F(CommRBLManagerTest, AnswersOf127_0_0_2To8List) {
  Enable({"bl.example"});
  const struct {
    std::vector<uint32_t> answer;  // empty: the name does not resolve
    bool listed;
  } cases[] = {
      {{Address(127, 0, 0, 2)}, true},
      {{Address(127, 0, 0, 8)}, true},
      {{Address(127, 0, 0, 5)}, true},
      {{Address(127, 0, 0, 1)}, false},
      {{Address(127, 0, 0, 9)}, false},
      {{Address(127, 0, 1, 2)}, false},
      {{Address(128, 0, 0, 2)}, false},
      // Only the first record counts.
      {{Address(127, 0, 0, 1), Address(127, 0, 0, 2)}, false},
      {{Address(127, 0, 0, 3), Address(127, 0, 0, 1)}, true},
      {{}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.answer));
    m_answers.clear();
    m_queries.clear();
    // An empty answer is left out of the table, which makes the resolver return false instead of
    // succeeding with no addresses.
    if (!c.answer.empty()) {
      Answer("40.30.20.11.bl.example", c.answer);
    }
    EXPECT_EQ(m_manager.IsListed("11.20.30.40"), c.listed);
    EXPECT_EQ(IsAllowed("11.20.30.40"), !c.listed);
    // Two entries, one from IsListed and one from IsAllowed: each call asks again, with no result
    // kept from the call before. This is also why every case can change the answer.
    EXPECT_EQ(m_queries, (std::vector<std::string>(2, "40.30.20.11.bl.example")));
  }
}

TEST_F(CommRBLManagerTest, SecondZoneIsAskedOnlyWhenTheFirstDoesNotList) {
  Enable({"first.example", "second.example"});
  Answer("4.3.2.11.first.example", {Address(127, 0, 0, 2)});
  Answer("5.3.2.11.second.example", {Address(127, 0, 0, 4)});

  EXPECT_FALSE(IsAllowed("11.2.3.4"));
  EXPECT_EQ(m_queries, (std::vector<std::string>{"4.3.2.11.first.example"}));

  m_queries.clear();
  EXPECT_FALSE(IsAllowed("11.2.3.5"));
  EXPECT_EQ(m_queries, (std::vector<std::string>{"5.3.2.11.first.example", "5.3.2.11.second.example"}));

  m_queries.clear();
  EXPECT_TRUE(IsAllowed("11.2.3.6"));
  EXPECT_EQ(m_queries, (std::vector<std::string>{"6.3.2.11.first.example", "6.3.2.11.second.example"}));
}

TEST_F(CommRBLManagerTest, LoopbackAndPrivateAddressesAreNeverAsked) {
  Enable({"bl.example"});
  // Regression: every address beginning with "192." was exempt, private or not.
  const struct {
    const char* peer;
    bool exempt;
  } cases[] = {
      {"127.0.0.1", true},      {"127.255.1.2", true},    {"10.0.0.1", true},      {"10.20.30.40", true},
      {"172.16.0.1", true},     {"172.31.255.255", true}, {"192.168.0.1", true},   {"192.168.255.255", true},
      {"0.0.0.0", true},        {"172.15.0.1", false},    {"172.32.0.1", false},   {"192.0.2.1", false},
      {"192.169.0.1", false},   {"11.0.0.1", false},      {"126.255.255.255", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peer);
    m_queries.clear();
    EXPECT_TRUE(IsAllowed(c.peer));
    // No answers are set, so every peer is allowed, exempt or not. Only the query log tells
    // whether the zone was asked.
    EXPECT_EQ(m_queries.empty(), c.exempt);
  }
}

TEST_F(CommRBLManagerTest, HostNamesStandForTheirFirstAddress) {
  Enable({"bl.example"});
  Answer("peer.example", {Address(10, 20, 30, 40), Address(11, 1, 1, 1)});
  Answer("far.example", {Address(11, 1, 1, 1), Address(10, 20, 30, 40)});
  Answer("1.1.1.11.bl.example", {Address(127, 0, 0, 2)});

  EXPECT_TRUE(IsAllowed("peer.example"));  // first address is private
  EXPECT_EQ(m_queries, (std::vector<std::string>{"peer.example"}));

  m_queries.clear();
  EXPECT_FALSE(IsAllowed("far.example"));
  EXPECT_EQ(m_queries, (std::vector<std::string>{"far.example", "1.1.1.11.bl.example"}));

  // What does not resolve, or is no address, is not listed.
  m_queries.clear();
  EXPECT_TRUE(IsAllowed("unknown.example"));
  // The name itself is the only query: without an address there is nothing to reverse, so no zone
  // is asked.
  EXPECT_EQ(m_queries, (std::vector<std::string>{"unknown.example"}));
}

TEST_F(CommRBLManagerTest, NothingIsAskedWithoutZonesOrAddress) {
  m_manager.SetEnabled(true);
  EXPECT_TRUE(IsAllowed("11.2.3.4"));
  // An empty zone is refused and not added, so the next step starts with bl.example as the only
  // zone.
  EXPECT_FALSE(m_manager.AddZone(""));
  ASSERT_TRUE(m_manager.AddZone("bl.example"));
  EXPECT_TRUE(IsAllowed(""));
  EXPECT_TRUE(m_queries.empty());
  m_manager.RemoveAllZones();
  EXPECT_TRUE(m_manager.GetZones().empty());
  // Still enabled, but without zones again, which has to behave like the start of the test:
  // allowed, and nothing asked.
  EXPECT_TRUE(IsAllowed("11.2.3.4"));
  EXPECT_TRUE(m_queries.empty());
}

}  // namespace
