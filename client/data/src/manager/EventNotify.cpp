/*
 * Stores each event's code before calling OnNotify, so the hook can already read lastCode; the
 * hook is empty here.
 */
#include "client/data/EventNotify.h"

CEventNotify::~CEventNotify() = default;

void CEventNotify::Notify(int32_t code) {
  lastCode = code;
  OnNotify(code);
}

void CEventNotify::OnNotify(int32_t /*code*/) {}

void CEventNotify::Reset() {
  item = nullptr;
  secondItem = 0;
  text = CCoreString();
  lastCode = 0;
  status = kStatusContinue;
  answer = 0;
}
