#pragma once
// CProgressIndicatorEvent: the notifier a project command hands to a long
// data-layer operation. Its events arrive on the request thread: the bar
// steps and the status line is composed there and posted to the view's
// progress box (the latest value wins); the question of code 5 (may a
// renegaded file be overwritten?) is asked on the GUI thread through the
// request runner, and its answer (No when it cannot be asked) is written
// into the answer byte. Without an owner view every event does nothing.
//
// Code  bar       status line
//  1    -         8684 with the text (empty without an entity)
//  2    step      -
//  3    -         8658 and the folder without its trailing '/'
//  4    step      -
//  5    -         - (the question)
//  6-13 step      8666, 8662, 8696, 8686, 8699, 8590, 8578, 8595
//
// Thread safety: construction and SetOwnerView on the GUI thread; OnNotify
// on the operation's thread. The event must outlive the operation.

#include "client/data/EventNotify.h"

class CProjectView;

class CProgressIndicatorEvent : public CEventNotify {
 public:
  CProgressIndicatorEvent() = default;
  ~CProgressIndicatorEvent() override;

  [[nodiscard]] CProjectView* GetOwnerView() const { return m_ownerView; }
  void SetOwnerView(CProjectView* view) { m_ownerView = view; }

  void OnNotify(int32_t code) override;

 private:
  CProjectView* m_ownerView = nullptr;
};
