#include "app/main_texts.h"


namespace lumbrix {

std::string_view PriorityText(PriorityChoice choice) {
  switch (choice) {
    case PriorityChoice::Low: return "Low";
    case PriorityChoice::High: return "High";
    case PriorityChoice::Normal: break;
  }
  return "Normal";
}

}  // namespace lumbrix
