// Rights checks of the data server: GetProjectRights of the user manager for
// 1,000 announced users with 100 projects each (one database), beside the
// same look-ups in a plain hash map from (user, database, project) to the
// level, on one thread and on eight. Every look-up hits a listed project;
// the keys are drawn at random once and walked by every thread from its own
// start. User ids are spread over 32 bits, as CRC-32 keys of names are.
// items_per_second is look-ups per second over all threads. The plain map
// is also read under one CCoreLock, the least any shared map of the servers
// takes, which tells the cost of locking from the cost of the look-ups.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "dataserver/DataServerUserManager.h"
#include "dataserver/rights/UserRightsManager.h"
#include "foundation/CoreLock.h"

namespace {

constexpr int32_t kUsers = 1000;
constexpr int32_t kProjectsPerUser = 100;
constexpr int64_t kProjectsInDatabase = 5000;
constexpr int64_t kDatabase = 0x100000002;
constexpr size_t kKeys = 1 << 20;

struct SKey {
  int64_t user;
  int64_t database;
  int64_t project;
  bool operator==(const SKey& other) const = default;
};

struct SKeyHash {
  size_t operator()(const SKey& key) const {
    uint64_t h = static_cast<uint64_t>(key.user) * 0x9E3779B97F4A7C15ULL;
    h ^= static_cast<uint64_t>(key.database) + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
    h ^= static_cast<uint64_t>(key.project) + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
    return static_cast<size_t>(h);
  }
};

class CBenchRights {
 public:
  CBenchRights() {
    std::mt19937_64 random(20240611);
    std::vector<int64_t> users;
    std::vector<std::vector<int64_t>> projects;
    std::uniform_int_distribution<int64_t> userIds(1, 0xFFFFFFFF);
    std::uniform_int_distribution<int64_t> projectIds(1, kProjectsInDatabase);
    std::uniform_int_distribution<int32_t> levels(0, 3);
    while (static_cast<int32_t>(users.size()) < kUsers) {
      const int64_t user = userIds(random);
      if (m_users.FindUser(user) != nullptr) continue;
      CUserRightsManager rights;
      if (!rights.SetDatabaseRights(kDatabase, levels(random))) return;
      std::vector<int64_t> own;
      while (static_cast<int32_t>(own.size()) < kProjectsPerUser) {
        const int64_t project = projectIds(random);
        if (rights.FindDatabase(kDatabase)->FindProject(project) != nullptr) continue;
        const int32_t level = levels(random);
        if (!rights.SetProjectRights(kDatabase, project, level)) return;
        m_plain[SKey{user, kDatabase, project}] = level;
        own.push_back(project);
      }
      std::unique_ptr<uint8_t[]> packed;
      int32_t length = 0;
      if (!rights.Pack(&packed, &length) ||
          !m_users.StoreUserSession(user, "Bench User", "bench", packed.get(), length)) {
        return;
      }
      users.push_back(user);
      projects.push_back(std::move(own));
    }
    std::uniform_int_distribution<size_t> pickUser(0, kUsers - 1);
    std::uniform_int_distribution<size_t> pickProject(0, kProjectsPerUser - 1);
    m_keys.reserve(kKeys);
    for (size_t i = 0; i < kKeys; ++i) {
      const size_t u = pickUser(random);
      m_keys.push_back(SKey{users[u], kDatabase, projects[u][pickProject(random)]});
    }
    m_ready = true;
  }

  [[nodiscard]] bool IsReady() const { return m_ready; }
  [[nodiscard]] const std::vector<SKey>& GetKeys() const { return m_keys; }
  [[nodiscard]] const CDataServerUserManager& GetUsers() const { return m_users; }
  [[nodiscard]] const std::unordered_map<SKey, int32_t, SKeyHash>& GetPlain() const { return m_plain; }

 private:
  CDataServerUserManager m_users;
  std::unordered_map<SKey, int32_t, SKeyHash> m_plain;
  std::vector<SKey> m_keys;
  bool m_ready = false;
};

CBenchRights& GetRights() {
  static CBenchRights s_rights;
  return s_rights;
}

template <typename Lookup>
void RunLookups(benchmark::State& state, Lookup lookup) {
  CBenchRights& rights = GetRights();
  if (!rights.IsReady()) {
    state.SkipWithError("rights not built");
    return;
  }
  const std::vector<SKey>& keys = rights.GetKeys();
  size_t i = (keys.size() / 8) * static_cast<size_t>(state.thread_index());
  int64_t sum = 0;
  for (auto _ : state) {
    const SKey& key = keys[i];
    sum += lookup(rights, key);
    if (++i == keys.size()) i = 0;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_GetProjectRights(benchmark::State& state) {
  RunLookups(state, [](const CBenchRights& rights, const SKey& key) {
    return rights.GetUsers().GetProjectRights(key.user, key.database, key.project);
  });
}

void BM_PlainHashMap(benchmark::State& state) {
  RunLookups(state, [](const CBenchRights& rights, const SKey& key) {
    const auto found = rights.GetPlain().find(key);
    return found != rights.GetPlain().end() ? found->second : 3;
  });
}

void BM_PlainHashMapUnderOneLock(benchmark::State& state) {
  static CCoreLock s_lock;
  RunLookups(state, [](const CBenchRights& rights, const SKey& key) {
    CCoreLockGuard guard(s_lock);
    const auto found = rights.GetPlain().find(key);
    return found != rights.GetPlain().end() ? found->second : 3;
  });
}

}  // namespace

BENCHMARK(BM_GetProjectRights)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_PlainHashMap)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_PlainHashMapUnderOneLock)->Threads(1)->Threads(8)->UseRealTime();
