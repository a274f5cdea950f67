#pragma once
// AdminScriptedSystemTest: the administrator's frame logged in to a
// scripted central server that lists a system a test describes
// (connection point servers, their data servers and databases), with
// verbs to find, select and run on the tree's entries. The payload
// builders (servers, databases, projects, workspaces, users, groups, backup
// settings) serve tests that script further replies.
//
// Thread safety: the test's thread only.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "AdministratorTestFixture.h"
#include "support/AdminListPayload.h"
#include "administration/program/SystemView.h"
#include "administration/program/SystemViewDisplay.h"

constexpr int32_t kListCP = 35;
constexpr int32_t kListCPReply = 36;
constexpr int32_t kListDS = 37;
constexpr int32_t kListDSReply = 38;
constexpr int32_t kStatusReply = 7;

struct CDb {
  int64_t id;
  std::string name;
  bool open;
  int32_t state;
};

struct CDs {
  int32_t id;
  bool connected;
  std::string host;
  std::string display;
  std::vector<CDb> databases;
};

struct CCp {
  int32_t id;
  bool connected;
  std::string name;
  std::string address;
};

inline std::vector<uint8_t> CPPayload(const std::vector<CCp>& servers) {
  CTestPayload payload;
  payload.Int32(static_cast<int32_t>(servers.size()));
  for (const CCp& s : servers) {
    payload.Int32(s.id).Byte(s.connected ? 1 : 0).Byte(0).Text(s.name).Text("").Text(s.address);
  }
  return payload.Bytes();
}

inline std::vector<uint8_t> DSPayload(const std::vector<CDs>& servers) {
  CTestPayload payload;
  payload.Int32(static_cast<int32_t>(servers.size()));
  for (const CDs& s : servers) {
    payload.Byte(s.connected ? 1 : 0).Byte(0).Int32(s.id).Int32(static_cast<int32_t>(s.databases.size()));
    payload.Int32(8107).Text(s.host).Text(s.display).Text("");
    for (const CDb& d : s.databases) {
      payload.Int64(d.id).Byte(d.open ? 1 : 0).Byte(0).Int32(d.state).Text(d.name).Text("").Text("/f");
    }
  }
  return payload.Bytes();
}

// The backup settings of 272 with a base name and an output folder.
inline std::vector<uint8_t> BackupPayload(bool specified) {
  CTestPayload payload;
  payload.Byte(1).Byte(0).Byte(0).Byte(0).Byte(1).Byte(0).Int32(3).Int64(0);
  for (int day = 0; day < 7; ++day) {
    payload.Byte(0).Byte(0).Int64(0);
  }
  payload.Text(specified ? "base" : "").Text(specified ? "/out" : "").Text("");
  return payload.Bytes();
}

struct CProject {
  int64_t id;
  std::string name;
  int32_t subProjects;
  bool mergeActive;
  bool checkedOut;
};

// The reply of 259: the list byte, then the projects.
inline std::vector<uint8_t> ProjectsPayload(const std::vector<CProject>& projects) {
  CListPayload payload(CTestPayload().Byte(1).Byte(0).Int32(static_cast<int32_t>(projects.size())).Bytes());
  for (const CProject& p : projects) {
    payload.Record(CTestPayload()
                       .Int64(p.id)
                       .Int32(p.subProjects)
                       .Int32(0)
                       .Byte(p.mergeActive ? 1 : 0)
                       .Byte(p.checkedOut ? 1 : 0)
                       .Bytes(),
                   26, {p.name});
  }
  return payload.Get();
}

struct CWorkspace {
  int64_t id;
  int64_t project;
  int64_t owner;
  std::string name;
};

// The reply of 277: the success byte, then the workspaces.
inline std::vector<uint8_t> WorkspacesPayload(const std::vector<CWorkspace>& workspaces) {
  CListPayload payload(CTestPayload().Byte(1).Byte(0).Int32(static_cast<int32_t>(workspaces.size())).Bytes());
  for (const CWorkspace& w : workspaces) {
    payload.Record(CTestPayload().Int64(w.id).Int64(w.project).Int64(w.owner).Bytes(), 32, {w.name});
  }
  return payload.Get();
}

struct CUserRow {
  int64_t id;
  std::string name;
  int32_t logIns;
  int32_t group;
  bool loggedIn;
  // Clear for a user deleted but still kept by the central server.
  bool active = true;
};

struct CGroupRow {
  int32_t id;
  std::string name;
  std::string description;
  int32_t users;
};

inline CListPayload UsersPayload(const std::vector<CUserRow>& users) {
  CListPayload payload(CTestPayload().Int32(static_cast<int32_t>(users.size())).Bytes());
  for (const CUserRow& user : users) {
    // Created on 2024-01-02 (FILETIME); the last log-ins a day apart, in
    // another order than the names' and the log-in counts'.
    const int64_t time = 133487136000000000;
    const int64_t day = 864000000000;
    payload.Record(CTestPayload()
                       .Int64(user.id)
                       .Int64(time)
                       .Int64(time + ((user.id + 1) % 3) * day)
                       .Int32(user.logIns)
                       .Int32(user.group)
                       .Byte(user.loggedIn ? 1 : 0)
                       .Byte(user.active ? 1 : 0)
                       .Bytes(),
                   58, {user.name, user.name + " Full", ""});
  }
  return payload;
}

inline CListPayload GroupsPayload(const std::vector<CGroupRow>& groups) {
  CListPayload payload(CTestPayload().Int32(static_cast<int32_t>(groups.size())).Bytes());
  for (const CGroupRow& group : groups) {
    payload.Record(CTestPayload().Int32(group.id).Int64(133487136000000000).Int32(group.users).Bytes(), 32,
                   {group.name, group.description});
  }
  return payload;
}

// The text record S(x) at offset of a request's payload; empty when cut.
inline std::string RequestTextAt(const CScriptedRequest& request, size_t offset, size_t* next = nullptr) {
  const std::vector<uint8_t>& p = request.frame.payload;
  if (offset + 5 > p.size()) {
    return {};
  }
  const int32_t count = request.frame.Int32At(offset);
  const bool wide = p[offset + 4] != 0;
  const size_t width = wide ? 2 : 1;
  if (count < 0 || offset + 5 + static_cast<size_t>(count) * width > p.size()) {
    return {};
  }
  std::string text;
  for (int32_t i = 0; i < count; ++i) {
    text.push_back(static_cast<char>(p[offset + 5 + static_cast<size_t>(i) * width]));
  }
  if (next != nullptr) {
    *next = offset + 8 + static_cast<size_t>(count) * width;
  }
  return text;
}

class AdminScriptedSystemTest : public AdministratorFrameTest {
 protected:
  // The system the scripted central server lists: servers, and per
  // connection point server id its data servers.
  void Script(const std::vector<CCp>& servers, std::map<int32_t, std::vector<CDs>> dataServers) {
    Central().Answer(kListCP, {kListCPReply, CPPayload(servers)});
    m_dataServers = std::move(dataServers);
    Central().AnswerBy(kListDS, [this](const CScriptedRequest& request) -> std::optional<CScriptedAnswer> {
      const int32_t cp = request.frame.Int32At(0);
      const auto found = m_dataServers.find(cp);
      if (found == m_dataServers.end()) {
        // A reply of another kind: the fetch fails.
        return CScriptedAnswer{kStatusReply, CTestPayload().Byte(0).Bytes()};
      }
      return CScriptedAnswer{kListDSReply, DSPayload(found->second)};
    });
  }
  // The usual system: an active point with one data server of two
  // databases and an inactive one.
  void ScriptStandard() {
    Script({{1, true, "Point", "127.0.0.1"}, {2, false, "Other", ""}},
           {{1, {{5, true, "127.0.0.1", "Data", {{10, "Alpha", true, 0}, {11, "Broken", false, 1}}}}}});
  }
  // then: a message expected after the log-in dialog.
  CMainFrame& StartLoggedIn(const char* then = nullptr) {
    WriteAddress(CentralAddress());
    Env().ExpectDialog("CLoginDialog", TypeAndLogIn("admin", "secret"));
    if (then != nullptr) {
      Env().ExpectMessageBox(then, 1);
    }
    CMainFrame& frame = Start();
    Settle();
    (void)Env().RunPending();
    Settle();
    EXPECT_TRUE(frame.IsConnected());
    return frame;
  }

  CSystemView& View() { return m_frame->GetSystemView(); }
  CSystemViewDisplay& Tree() { return View().GetDisplay(); }

  static std::string TextOf(CBaseTreeControlEntry* entry) { return entry->GetDisplayText().toStdString(); }
  static std::vector<std::string> ChildTexts(CBaseTreeControlEntry* entry) {
    std::vector<std::string> texts;
    for (int i = 0; i < entry->GetItemHandle()->childCount(); ++i) {
      texts.push_back(entry->GetItemHandle()->child(i)->text(0).toStdString());
    }
    return texts;
  }
  std::vector<std::string> RootTexts() {
    std::vector<std::string> texts;
    for (int i = 0; i < Tree().topLevelItemCount(); ++i) {
      texts.push_back(Tree().topLevelItem(i)->text(0).toStdString());
    }
    return texts;
  }
  CSystemViewDisplayEntry* Root(const std::string& text) {
    for (int i = 0; i < Tree().topLevelItemCount(); ++i) {
      if (Tree().topLevelItem(i)->text(0).toStdString() == text) {
        return static_cast<CSystemViewDisplayEntry*>(Tree().FindEntryByItem(Tree().topLevelItem(i)));
      }
    }
    return nullptr;
  }
  CSystemViewDisplayEntry* Child(CBaseTreeControlEntry* parent, const std::string& text) {
    if (parent == nullptr) {
      return nullptr;
    }
    for (int i = 0; i < parent->GetItemHandle()->childCount(); ++i) {
      if (parent->GetItemHandle()->child(i)->text(0).toStdString() == text) {
        return static_cast<CSystemViewDisplayEntry*>(Tree().FindEntryByItem(parent->GetItemHandle()->child(i)));
      }
    }
    return nullptr;
  }
  static std::pair<int32_t, int32_t> Images(CBaseTreeControlEntry* entry) {
    int32_t image = -1;
    int32_t selected = -1;
    entry->GetImages(image, selected);
    return {image, selected};
  }
  bool Enabled(int id) { return View().GetCommandTable().StateOf(id).enabled; }
  void Select(CSystemViewDisplayEntry* entry) {
    ASSERT_NE(entry, nullptr);
    (void)Tree().SelectEntry(entry);
    Tree().SetSelectedEntry(entry);
  }
  // Runs command id of the view with its requests.
  void Run(int id) {
    EXPECT_TRUE(View().GetCommandTable().Execute(id)) << id;
    (void)Env().RunPending();
    Settle();
  }
  // Waits for the requests of type to have reached the scripted server.
  bool Arrived(int32_t type, size_t count) { return Central().WaitForRequests(type, count); }

  std::map<int32_t, std::vector<CDs>> m_dataServers;
};
