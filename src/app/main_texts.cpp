/*
 * Turns a priority choice into its display word and composes the message shown when the system
 * refuses a priority, naming the nice value in effect and the lowest one allowed.
 */
#include "app/main_texts.h"

#include "base/text.h"


namespace lumbrix {

std::string_view PriorityText(PriorityChoice choice) {
  switch (choice) {
    case PriorityChoice::Low: return "Low";
    case PriorityChoice::High: return "High";
    // Normal, and any value outside the three cases, leaves the switch and gets "Normal".
    case PriorityChoice::Normal: break;
  }
  return "Normal";
}

std::string PriorityRefusedText(PriorityChoice wanted, int niceInEffect, int lowestAllowedNice) {
  return "\r Priority " + UpperCase(PriorityText(wanted)) + " (nice value " + std::to_string(NiceValueOf(wanted)) +
         ") was refused by the system. \n\r The program keeps running at nice value " +
         std::to_string(niceInEffect) + ", shown as priority " + std::string(PriorityText(ChoiceNearest(niceInEffect))) +
         ". \n\r Without privilege a process may not go below nice value " + std::to_string(lowestAllowedNice) +
         " (its RLIMIT_NICE). Allow more with a \"nice\" line in /etc/security/limits.conf, or start the program from a "
         "privileged shell. ";
}

}  // namespace lumbrix
