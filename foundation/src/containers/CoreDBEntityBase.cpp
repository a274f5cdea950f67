/*
 * Defines the destructor of CCoreDBEntityBase out of line, with default behaviour.
 */
#include "foundation/CoreDBEntityBase.h"

CCoreDBEntityBase::~CCoreDBEntityBase() = default;
