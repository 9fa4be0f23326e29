#pragma once

#include "platform/text.h"

namespace quellbo::assist {

// What the assistant opens: the conversion service's site and the two help
// pages. The program hands them over once its settings are read.
struct AssistAddresses {
  Text website;
  Text downloadLink;
  Text helpLink;
};

void setAssistAddresses(const AssistAddresses& addresses);
const AssistAddresses& assistAddresses();

}  // namespace quellbo::assist
