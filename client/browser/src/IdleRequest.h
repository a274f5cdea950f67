#pragma once
// RunWhenIdle: a request of the runner that waits for the running one, so
// that windows which start several loads at once (a picker and a label
// list) never start one while another runs. done gets a default R when
// the runner refuses the request.
//
// Thread safety: GUI thread.

#include <QObject>
#include <QPointer>
#include <functional>
#include <utility>

#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"

template <typename R>
void RunWhenIdle(QObject* owner, std::function<R()> work, std::function<void(R)> done) {
  QPointer<QObject> self(owner);
  GuiEnvironment().Requests().WhenIdle(owner, [self, work = std::move(work), done = std::move(done)] {
    if (self == nullptr) return;
    if (!GuiEnvironment().Requests().Run<R>(self, work, done)) done(R{});
  });
}
