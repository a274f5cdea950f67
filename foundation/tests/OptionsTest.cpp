/*
 * Checks the COptions store of per-user sections from outside, by comparing what it saves and
 * loads with payloads put together by hand. A payload is a format version followed by sections,
 * and a section header gives the number of entity records that follow it. Tests that use a file go
 * through the fixture: NewStore makes a store on the test's own path, Save fills the file, and
 * ReadPayload or a second store reads it back. Tests of damage change payload records, flip a bit
 * of the stored file, or let a chosen write fail. The key settings and the injected write fault
 * are shared by the process, so SetUp and TearDown reset them.
 */
#include "foundation/Options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/KeySettings.h"
#include "foundation/OptionsEntityColorProfile.h"
#include "foundation/OptionsEntityIntegerTupleList.h"
#include "foundation/OptionsEntityProjectString.h"
#include "foundation/OptionsEntityStringMap.h"
#include "foundation/OptionsPayloadWriter.h"
#include "foundation/PathHelpers.h"
#include "foundation/ProcessHelpers.h"
#include "platform/FileFaults.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Result = EOptionsLoadResult;

// Builds payloads by hand, field by field.
class PayloadBuilder {
 public:
  // Appends the four bytes lowest first, so 4711 (0x1267) becomes 67 12 00 00. The value is made
  // unsigned before the shift, which gives a negative number its two's complement bytes: -3
  // becomes FD FF FF FF.
  PayloadBuilder& Int32(int32_t value) {
    for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
    return *this;
  }
  // A narrow string record in its stored size.
  PayloadBuilder& String(const std::string& text) {
    // The stored length counts the text alone. The zero byte before the text and the four after it
    // come on top, so a text of n bytes takes n + 9 bytes: "x" takes 10.
    Int32(static_cast<int32_t>(text.size()));
    m_bytes.push_back(0);
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    m_bytes.insert(m_bytes.end(), 4, 0);
    return *this;
  }
  // The two leading zeros stand where an entity record has its kind and its id. The entity count
  // is written as given and not compared with the records added later, which lets a test promise
  // more entities than it supplies.
  PayloadBuilder& Section(const std::string& name, int32_t entities) {
    return Int32(0).Int32(0).Int32(entities).String(name);
  }
  // An integer record is three Int32 fields: the kind 1, the id and the value, 12 bytes in all. A
  // boolean has the same shape with kind 5 and spends a full Int32 on its 0 or 1.
  PayloadBuilder& Integer(int32_t id, int32_t value) { return Int32(1).Int32(id).Int32(value); }
  PayloadBuilder& Boolean(int32_t id, bool value) { return Int32(5).Int32(id).Int32(value ? 1 : 0); }
  [[nodiscard]] const Bytes& Get() const { return m_bytes; }

 private:
  Bytes m_bytes;
};

// Sections are named in lower case, so expectations on the user's own section need the name in
// that form. The return type copies the text before the local string is destroyed.
std::string LowerUserName() {
  CCoreString name = GetWindowsUserName();
  name.MakeLower();
  return name.GetBuffer();
}

// Gives the file as it lies on disk, still in its container, unlike ReadPayload. A file that
// cannot be opened gives an empty vector, so comparing a missing copy with the damaged original
// fails as it should.
Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An options file in a private temporary folder, with verbs to write and
// read its payload and to load and save stores on it.
class OptionsTest : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    m_folder = fs::temp_directory_path() / ("qv-options-" + std::to_string(random()) + std::to_string(random()));
    // create_directory returns false for a folder that already exists, so a clash of the random
    // names stops the test instead of letting two runs share one folder.
    ASSERT_TRUE(fs::create_directory(m_folder));
    m_path = m_folder / "QVClient.cfg";
    // The named file does not exist in the new folder, so the key settings fall back to their
    // defaults, whatever settings were in force before the test.
    ASSERT_EQ(EKeySettingsStatus::kDefaults, CKeySettings::Reload((m_folder / "no-keys.conf").string().c_str()));
    // SelectUser refuses an empty name, and the tests below compare with a section carrying the
    // user's name, so an account without one ends the test here.
    ASSERT_FALSE(LowerUserName().empty());
  }
  void TearDown() override {
    // A test that stops at a failed ASSERT between FailWrite and its own Clear would otherwise
    // leave the fault waiting for the next test.
    PlatformFileFaults::Clear();
    // The overload with an error code does not throw when something cannot be removed, so a
    // cleanup problem does not hide the result of the test.
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }

  // The store comes back without a Load, holding just the section it starts with. Setting the path
  // here matters: a store otherwise points at the file in the common data folder, and Save would
  // write there.
  std::unique_ptr<COptions> NewStore() {
    auto store = std::make_unique<COptions>();
    store->SetFilePath(m_path.string().c_str());
    return store;
  }

  // Wraps the bytes in the container that Load expects, so hand-made payloads pass through the
  // same reading path as saved ones. A failed ASSERT leaves this helper but not the test that
  // called it.
  void WritePayload(const Bytes& payload) {
    CEncryptedFile file;
    ASSERT_TRUE(file.WriteFile(m_path.string().c_str(), payload.data(), static_cast<int32_t>(payload.size())));
  }

  // Unwraps the container and copies the payload, because the buffer has to go back to the same
  // CEncryptedFile through FreeBuffer. A file that cannot be read gives empty bytes, which no
  // saved payload equals, since a payload starts with its version.
  Bytes ReadPayload() {
    CEncryptedFile file;
    uint8_t* data = nullptr;
    int32_t length = 0;
    if (!file.ReadFile(m_path.string().c_str(), &data, &length)) return Bytes();
    Bytes payload(data, data + length);
    file.FreeBuffer(data);
    return payload;
  }

  fs::path m_folder;
  fs::path m_path;
};

TEST_F(OptionsTest, StoreSavedUnchangedHoldsTheUsersEmptySection) {
  const auto store = NewStore();
  // A new store counts as modified before any option is set, because its first section is not in a
  // file yet.
  EXPECT_TRUE(store->IsModified());
  EXPECT_EQ(store->GetCurrentUserName().GetBuffer(), LowerUserName());
  ASSERT_TRUE(store->Save());
  EXPECT_FALSE(store->IsModified());
  // Four bytes of version, twelve of section header and the name record: a user name of n bytes
  // makes a payload of 4 + 12 + n + 9 = n + 25 bytes.
  EXPECT_EQ(ReadPayload(), PayloadBuilder().Int32(1).Section(LowerUserName(), 0).Get());
  EXPECT_EQ(store->GetFormatVersion(), 1);
}

TEST_F(OptionsTest, DefaultFileIsInTheCommonDataFolder) {
  const COptions store;
  const std::string path = CCoreString(store.GetFilePath()).GetBuffer();
  ASSERT_FALSE(path.empty());
  // The file name is appended without a separator, so the comparison also relies on the common
  // data folder ending in one.
  EXPECT_EQ(path, std::string(CCoreString(GetCommonDataFolder()).GetBuffer()) + "QVClient.cfg");
}

// SelectUser lower-cases the name, then finds or adds the section, while FindUser compares the
// name exactly as given. Hence "Bob" and "BOB" share one section, and FindUser finds it under
// "bob" alone.
TEST_F(OptionsTest, SelectUserLowerCasesAndReusesSections) {
  COptions store;
  const int32_t before = store.GetUserCount();
  EXPECT_TRUE(store.SelectUser("Bob"));
  EXPECT_TRUE(store.GetCurrentUserName() == "bob");
  EXPECT_NE(store.FindUser("bob"), nullptr);
  EXPECT_EQ(store.FindUser("Bob"), nullptr);
  EXPECT_TRUE(store.SelectUser("BOB"));
  EXPECT_EQ(store.GetUserCount(), before + 1);
  // An empty name is refused and the section chosen before stays current, as the next line shows.
  EXPECT_FALSE(store.SelectUser(""));
  EXPECT_TRUE(store.GetCurrentUserName() == "bob");
  EXPECT_TRUE(store.SelectUser(kSharedOptionsSectionName));
  EXPECT_TRUE(store.GetCurrentUserName() == "client");
}

TEST_F(OptionsTest, ValuesSurviveSaveAndLoadInTheirSections) {
  auto store = NewStore();
  ASSERT_TRUE(store->SetServerPort(4711));
  ASSERT_TRUE(store->SetServerAddress("vcs.example"));
  // The id is negative on purpose: it has to come back with its sign from the stored file.
  ASSERT_TRUE(store->SetDialogLayout(-3, "10,20"));
  ASSERT_TRUE(store->SelectUser("Client"));
  ASSERT_TRUE(store->SetStatusBarVisible(true));
  ASSERT_TRUE(store->Save());

  const auto loaded = NewStore();
  ASSERT_EQ(loaded->Load(), Result::kLoaded);
  EXPECT_FALSE(loaded->IsModified());
  EXPECT_EQ(loaded->GetUserCount(), 2);
  // Load leaves the last section read current.
  EXPECT_TRUE(loaded->GetCurrentUserName() == "client");
  EXPECT_TRUE(loaded->GetStatusBarVisible());
  // Accessors work on the current section, so the values set before the switch to "Client" can be
  // read only after going back to the user's section.
  EXPECT_TRUE(loaded->SelectWindowsUser());
  EXPECT_EQ(loaded->GetServerPort(), 4711);
  EXPECT_TRUE(loaded->GetServerAddress() == "vcs.example");
  CCoreString layout;
  EXPECT_TRUE(loaded->GetDialogLayout(-3, layout));
  EXPECT_TRUE(layout == "10,20");
  // The status bar was switched on in the shared section. The user's section still answers false,
  // so a getter does not fall back to the shared value.
  EXPECT_FALSE(loaded->GetStatusBarVisible());
  // The computed size has to agree to the byte with what Save wrote, as PayloadOf further down
  // allocates its buffer from it.
  EXPECT_EQ(loaded->ComputePayloadSize(), static_cast<int64_t>(ReadPayload().size()));
}

// Each case starts with two sections, the user's own and "keep". A count of 2 afterwards means
// that Load left the store alone, 0 that it emptied the store, and 1 that the file's single
// section took their place.
TEST_F(OptionsTest, LoadResults) {
  const std::string user = LowerUserName();
  struct Case {
    const char* name;
    Bytes payload;  // empty: no file
    Result result;
    int32_t sections;
    bool current;
  };
  const Case cases[] = {
      {"missing file keeps the sections", {}, Result::kNotReadable, 2, true},
      {"format version 2", PayloadBuilder().Int32(2).Section("alice", 0).Get(), Result::kWrongFormatVersion, 0,
       false},
      {"version only", PayloadBuilder().Int32(1).Get(), Result::kNothingLoaded, 0, false},
      {"shorter than the version", Bytes{1, 0}, Result::kNothingLoaded, 0, false},
      {"one section", PayloadBuilder().Int32(1).Section("alice", 1).Integer(39, 5).Get(), Result::kLoaded, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    // The file of the case before must go, or the case with an empty payload would load it instead
    // of finding nothing.
    fs::remove(m_path, ignored);
    if (!c.payload.empty()) WritePayload(c.payload);
    const auto store = NewStore();
    ASSERT_TRUE(store->SelectUser("keep"));
    EXPECT_EQ(store->Load(), c.result);
    EXPECT_EQ(store->GetUserCount(), c.sections);
    EXPECT_EQ(store->GetCurrentUser() != nullptr, c.current);
  }
  // A damaged container is not readable either, and changes nothing.
  WritePayload(PayloadBuilder().Int32(1).Section("alice", 0).Get());
  Bytes file = ReadBytes(m_path);
  // Flips one bit of the stored file, not of the payload, so the container itself is refused
  // before a section is looked at.
  file[5] ^= 0x40;
  std::ofstream(m_path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(file.data()),
                                                                 static_cast<std::streamsize>(file.size()));
  const auto store = NewStore();
  EXPECT_EQ(store->Load(), Result::kNotReadable);
  EXPECT_TRUE(store->GetCurrentUserName().GetBuffer() == user);
  const auto noPath = NewStore();
  // An empty path gives kNothingLoaded, not the kNotReadable of a missing file, but it too leaves
  // the store with its one section.
  noPath->SetFilePath("");
  EXPECT_EQ(noPath->Load(), Result::kNothingLoaded);
  EXPECT_EQ(noPath->GetUserCount(), 1);
}

// Regression: one damaged section used to drop every section, and the next
// save wrote the emptied store over the file.
TEST_F(OptionsTest, DamagedSectionKeepsTheSectionsBeforeItAndTheFile) {
  // Section "alice" is complete. Section "bob" promises one entity and gets a text record (kind 4)
  // under id 39, which elsewhere holds an integer, so reading stops inside "bob".
  const Bytes payload = PayloadBuilder()
                            .Int32(1)
                            .Section("alice", 1)
                            .Integer(39, 1234)
                            .Section("bob", 1)
                            .Int32(4)  // a text record for an integer id
                            .Int32(39)
                            .String("x")
                            .Get();
  WritePayload(payload);
  const Bytes damagedFile = ReadBytes(m_path);

  const auto store = NewStore();
  EXPECT_EQ(store->Load(), Result::kNothingLoaded);
  // The two are "alice" and the user's own section, which is added because the file did not supply
  // it. "bob" is dropped whole, without a half-filled section staying behind.
  ASSERT_EQ(store->GetUserCount(), 2);
  EXPECT_TRUE(store->GetUser(0)->GetName() == "alice");
  EXPECT_EQ(store->FindUser("bob"), nullptr);
  EXPECT_EQ(store->GetCurrentUserName().GetBuffer(), LowerUserName());
  // What the store holds now differs from the file, so it counts as modified although no option
  // was set.
  EXPECT_TRUE(store->IsModified());
  ASSERT_TRUE(store->SelectUser("alice"));
  EXPECT_EQ(store->GetServerPort(), 1234);

  // The first save after a damaged load copies the old file to the ".damaged" name and then
  // replaces it. The copy is compared in its stored form, byte for byte.
  ASSERT_TRUE(store->Save());
  const fs::path kept = m_folder / "QVClient.cfg.damaged";
  EXPECT_EQ(ReadBytes(kept), damagedFile);
  const auto reloaded = NewStore();
  EXPECT_EQ(reloaded->Load(), Result::kLoaded);
  EXPECT_NE(reloaded->FindUser("alice"), nullptr);
  // Saving again has nothing left to keep and leaves the copy alone.
  ASSERT_TRUE(store->Save());
  EXPECT_EQ(ReadBytes(kept), damagedFile);
}

TEST_F(OptionsTest, FileOfAnotherFormatVersionIsKeptBeforeItIsReplaced) {
  WritePayload(PayloadBuilder().Int32(2).Section("future", 0).Get());
  const Bytes original = ReadBytes(m_path);
  const auto store = NewStore();
  EXPECT_EQ(store->Load(), Result::kWrongFormatVersion);
  // A wrong version leaves the store without sections, and Save refuses an empty store. Selecting
  // the Windows user adds a section, after which the save goes through and the old file is kept
  // first.
  EXPECT_FALSE(store->Save());
  ASSERT_TRUE(store->SelectWindowsUser());
  ASSERT_TRUE(store->Save());
  EXPECT_EQ(ReadBytes(m_folder / "QVClient.cfg.damaged"), original);
}

// Lets the first write of a save fail, then the second, and so on, until n is larger than the
// number of writes a save makes and the save succeeds. Each point of failure is thus tried once,
// up to the limit of 19.
TEST_F(OptionsTest, FailedSavesOfADamagedFileLeaveItWhole) {
  WritePayload(PayloadBuilder().Int32(1).Section("alice", 1).Int32(99).Get());
  const Bytes damagedFile = ReadBytes(m_path);
  const fs::path kept = m_folder / "QVClient.cfg.damaged";
  bool saved = false;
  for (uint32_t n = 1; !saved && n < 20; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " fails");
    // A fresh store loads the file again in each round. That works only because the failed save
    // before it left the damaged file in place.
    const auto store = NewStore();
    ASSERT_EQ(store->Load(), Result::kNothingLoaded);
    PlatformFileFaults::FailWrite(n);
    saved = store->Save();
    PlatformFileFaults::Clear();
    if (saved) break;
    EXPECT_TRUE(store->IsModified());
    EXPECT_EQ(ReadBytes(m_path), damagedFile);
    // Whether the copy exists yet depends on which write failed. If it does, it must be complete,
    // never a part of the original.
    if (fs::exists(kept)) {
      EXPECT_EQ(ReadBytes(kept), damagedFile);
    }
  }
  // Tells a save that succeeded from a loop that merely ran into its limit.
  ASSERT_TRUE(saved);
  EXPECT_EQ(ReadBytes(kept), damagedFile);
  EXPECT_EQ(NewStore()->Load(), Result::kLoaded);
}

// Regression: a failed save cleared the modified flag as if it had written.
TEST_F(OptionsTest, FailedSaveKeepsTheModifiedFlag) {
  auto store = NewStore();
  ASSERT_TRUE(store->Save());
  const Bytes before = ReadBytes(m_path);
  ASSERT_TRUE(store->SetServerPort(1));
  PlatformFileFaults::FailWrite(1, true);
  EXPECT_FALSE(store->Save());
  PlatformFileFaults::Clear();
  // The flag has to outlive the failure: ReloadIfModified and callers that ask IsModified would
  // otherwise take the new port for saved.
  EXPECT_TRUE(store->IsModified());
  EXPECT_EQ(ReadBytes(m_path), before);
  EXPECT_TRUE(store->Save());
  EXPECT_FALSE(store->IsModified());
}

TEST_F(OptionsTest, SaveWithoutSectionsOrPathDoesNothing) {
  auto store = NewStore();
  store->RemoveAllUsers();
  EXPECT_FALSE(store->Save());
  EXPECT_FALSE(fs::exists(m_path));
  // With a section back in place, the empty path is the one reason left for the next Save to
  // refuse.
  EXPECT_TRUE(store->SelectUser("x"));
  store->SetFilePath("");
  EXPECT_FALSE(store->Save());
}

TEST_F(OptionsTest, ReloadIfModifiedRunsOnlyAfterAChange) {
  auto store = NewStore();
  ASSERT_TRUE(store->SetServerPort(80));
  ASSERT_TRUE(store->Save());
  // The save has just cleared the flag, so there is no change to throw away and no reload. After
  // port 81 is set without a save, the reload brings back the 80 from the file.
  EXPECT_FALSE(store->ReloadIfModified());
  ASSERT_TRUE(store->SetServerPort(81));
  EXPECT_TRUE(store->ReloadIfModified());
  EXPECT_TRUE(store->SelectWindowsUser());
  EXPECT_EQ(store->GetServerPort(), 80);
}

TEST_F(OptionsTest, NewFileIsPrivateAndAnExistingOneKeepsItsPermissions) {
  auto store = NewStore();
  ASSERT_TRUE(store->Save());
  struct stat info {};
  ASSERT_EQ(stat(m_path.c_str(), &info), 0);
  // The mask drops the file type bits of st_mode and leaves the nine permission bits.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // 0640 differs from the 0600 of a new file, so a save that replaced the file without carrying
  // its mode over would show up below.
  ASSERT_EQ(chmod(m_path.c_str(), 0640), 0);
  ASSERT_TRUE(store->SetServerPort(2));
  ASSERT_TRUE(store->Save());
  ASSERT_EQ(stat(m_path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// Feeds the payloads straight to LoadPayload, without a file. The expected counts include the
// user's own section, added after damage: "a" breaks off in the second case and leaves 1, while a
// whole "a" before a broken "b" gives 2.
TEST_F(OptionsTest, RecordsInTheWrongPlaceAreDamage) {
  const std::string user = LowerUserName();
  struct Case {
    const char* name;
    Bytes payload;
    int32_t sections;
  };
  const Case cases[] = {
      {"an entity outside a section", PayloadBuilder().Int32(1).Integer(39, 1).Get(), 1},
      {"a section inside a section", PayloadBuilder().Int32(1).Section("a", 1).Section("b", 0).Get(), 1},
      {"an id beyond the table", PayloadBuilder().Int32(1).Section("a", 1).Integer(kOptionIdLast + 1, 0).Get(), 1},
      {"a kind that does not exist", PayloadBuilder().Int32(1).Section("a", 1).Int32(3).Int32(1).Int32(0).Get(), 1},
      {"an entity count past the end", PayloadBuilder().Int32(1).Section("a", 0).Section("b", 1000).Get(), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    COptions store;
    EXPECT_EQ(store.LoadPayload(c.payload.data(), static_cast<int32_t>(c.payload.size())), Result::kNothingLoaded);
    EXPECT_EQ(store.GetUserCount(), c.sections);
    EXPECT_EQ(store.GetCurrentUserName().GetBuffer(), user);
  }
}

// Regression: options 111 and 112 were read with each other's meaning.
TEST_F(OptionsTest, RibbonOptionsOfAnEarlierFileKeepTheirMeaningAndBytes) {
  // The two options get opposite values, so an exchange of their ids would turn both answers
  // round.
  const Bytes payload =
      PayloadBuilder().Int32(1).Section("alice", 2).Boolean(111, true).Boolean(112, false).Get();
  WritePayload(payload);
  auto store = NewStore();
  ASSERT_EQ(store->Load(), Result::kLoaded);
  ASSERT_TRUE(store->SelectUser("alice"));
  EXPECT_TRUE(store->GetQuickAccessBelowRibbon());
  EXPECT_FALSE(store->GetRibbonMinimized());
  ASSERT_TRUE(store->Save());
  // The saved payload equals the loaded one, so an undamaged load adds no section for the Windows
  // user and the order of the entities is kept.
  EXPECT_EQ(ReadPayload(), payload);
}

// The header counts two records and both are read, but the second one overwrites the entity made
// by the first. One entity with the value 2 remains.
TEST_F(OptionsTest, RepeatedIdReadsIntoTheSameEntity) {
  const Bytes payload = PayloadBuilder().Int32(1).Section("a", 2).Integer(39, 1).Integer(39, 2).Get();
  COptions store;
  ASSERT_EQ(store.LoadPayload(payload.data(), static_cast<int32_t>(payload.size())), Result::kLoaded);
  ASSERT_TRUE(store.SelectUser("a"));
  EXPECT_EQ(store.GetCurrentUser()->GetEntityCount(), 1);
  EXPECT_EQ(store.GetServerPort(), 2);
}

// A store with a section holding one entity of every kind, and the shared
// section, so that cuts fall inside every record.
std::unique_ptr<COptions> RichStore() {
  auto store = std::make_unique<COptions>();
  // The checks in this helper are EXPECTs because a fatal ASSERT needs a function returning void.
  EXPECT_TRUE(store->SelectUser("alice"));
  EXPECT_TRUE(store->SetServerPort(99));
  EXPECT_TRUE(store->SetLargeInteger(12, -1));
  EXPECT_TRUE(store->SetServerAddress("host"));
  EXPECT_TRUE(store->SetStatusBarVisible(true));
  EXPECT_TRUE(store->SetMainWindowPosition(1, 2, 3, 4));
  EXPECT_TRUE(store->SetDialogLayout(7, "layout"));
  EXPECT_NE(store->GetOrCreateEntity(13), nullptr);
  // The cast is unchecked, so id 15 must stay an id for which the store creates this type. The
  // same holds for ids 28 and 91 below.
  auto* folders = static_cast<COptionsEntityProjectString*>(store->GetOrCreateEntity(15));
  EXPECT_TRUE(folders->SetEntry(1, 2, 0, "/w"));
  auto* hidden = static_cast<COptionsEntityIntegerTupleList*>(store->GetOrCreateEntity(28));
  EXPECT_TRUE(hidden->AddTuple(1, 0, 2, 0));
  EXPECT_NE(store->GetOrCreateEntity(53), nullptr);
  auto* profiles = static_cast<COptionsEntityColorProfile*>(store->GetOrCreateEntity(91));
  auto profile = std::make_unique<COptionsEntityColorProfileEntry>();
  EXPECT_TRUE(profile->AddKeyword("if"));
  EXPECT_TRUE(profiles->AddEntry(std::move(profile)));
  EXPECT_TRUE(store->SelectUser("Client"));
  EXPECT_TRUE(store->SetRibbonMinimized(false));
  return store;
}

// Writes the version and then each section into a buffer of the computed size, and appends the
// position reached after each section. The positions count from the start of the payload, so an
// empty first section with a name of n bytes ends at n + 25.
Bytes PayloadOf(COptions& store, std::vector<size_t>* sectionEnds) {
  Bytes payload(static_cast<size_t>(store.ComputePayloadSize()));
  COptionsPayloadWriter writer(payload.data(), static_cast<int64_t>(payload.size()));
  EXPECT_TRUE(writer.WriteInt32(1));
  for (int32_t i = 0; i < store.GetUserCount(); ++i) {
    EXPECT_TRUE(store.GetUser(i)->Write(writer));
    sectionEnds->push_back(static_cast<size_t>(writer.GetPosition()));
  }
  return payload;
}

TEST_F(OptionsTest, EveryCutOfAValidPayloadLoadsOnlyWholeSections) {
  const auto rich = RichStore();
  std::vector<size_t> sectionEnds;
  const Bytes payload = PayloadOf(*rich, &sectionEnds);
  ASSERT_GE(sectionEnds.size(), 3u);
  // One store takes the cuts in turn, so each LoadPayload also has to replace what the cut before
  // it left behind.
  COptions store;
  for (size_t length = 0; length < payload.size(); ++length) {
    SCOPED_TRACE("cut at " + std::to_string(length));
    // The block is exactly as long as the cut payload, so a read past the cut leaves the
    // allocation, where a memory checker can notice it. Length 0 still gets one byte.
    const std::unique_ptr<uint8_t[]> block(new uint8_t[length == 0 ? 1 : length]);
    std::memcpy(block.get(), payload.data(), length);
    const Result result = store.LoadPayload(block.get(), static_cast<int32_t>(length));
    size_t whole = 0;
    while (whole < sectionEnds.size() && sectionEnds[whole] <= length) ++whole;
    // With section ends at 30, 200 and 240, a cut at 200 holds two whole sections and counts as
    // loaded. A cut at 199 holds one whole section and a broken one, so the result is
    // kNothingLoaded, though the first is kept.
    const bool atBoundary = whole > 0 && sectionEnds[whole - 1] == length;
    EXPECT_EQ(result, atBoundary ? Result::kLoaded : Result::kNothingLoaded);
    // The whole sections before the cut, plus the user's own when the
    // damage left it out.
    for (size_t i = 0; i < whole; ++i) {
      ASSERT_NE(store.GetUser(static_cast<int32_t>(i)), nullptr);
      EXPECT_TRUE(store.GetUser(static_cast<int32_t>(i))->GetName() == rich->GetUser(static_cast<int32_t>(i))->GetName());
    }
  }
  ASSERT_EQ(store.LoadPayload(payload.data(), static_cast<int32_t>(payload.size())), Result::kLoaded);
  std::vector<size_t> again;
  EXPECT_EQ(PayloadOf(store, &again), payload);
}

TEST_F(OptionsTest, AccessorsRefuseAnIdOfAnotherKind) {
  COptions store;
  EXPECT_FALSE(store.SetString(kOptionServerPort, "text"));
  // The refused setter must not leave an entity behind, or the id would exist with the wrong kind.
  EXPECT_EQ(store.FindEntity(kOptionServerPort), nullptr);
  ASSERT_TRUE(store.SetServerPort(5));
  CCoreString text("unchanged");
  EXPECT_FALSE(store.GetString(kOptionServerPort, text));
  EXPECT_TRUE(text == "unchanged");
  EXPECT_EQ(store.CreateEntity(0), nullptr);
  EXPECT_EQ(store.CreateEntity(kOptionIdLast + 1), nullptr);
  store.RemoveAllUsers();
  // Without a current section a setter reports failure and the getter answers 0, instead of either
  // reaching for a section that is gone.
  EXPECT_FALSE(store.SetServerPort(5));
  EXPECT_EQ(store.GetServerPort(), 0);
}

TEST_F(OptionsTest, ResetWindowPositionsRemovesOnlyWindowPositions) {
  COptions store;
  EXPECT_FALSE(store.ResetWindowPositions());
  ASSERT_TRUE(store.SetMainWindowPosition(1, 2, 3, 4));
  ASSERT_TRUE(store.SetWindowPosition(2, 1, 2, 3, 4));
  ASSERT_TRUE(store.SetServerPort(7));
  // Setting the options marked the store as modified. The flag is cleared by hand, so that finding
  // it set below can only come from the reset.
  store.SetModified(false);
  EXPECT_TRUE(store.ResetWindowPositions());
  EXPECT_TRUE(store.IsModified());
  EXPECT_EQ(store.GetCurrentUser()->GetEntityCount(), 1);
  EXPECT_EQ(store.GetServerPort(), 7);
}

}  // namespace
