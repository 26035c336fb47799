#pragma once
// A record as the program writes it, figures consistent with each other, for
// tests to break one figure at a time.
#include <nlohmann/json.hpp>
#include <string>

namespace lumbrix::test {

// `seed` varies the frame rates, so records differ in content and score.
nlohmann::json ValidRecord(int seed = 0, const std::string& level = "Low");
// Recomputes scoreFps from the runs (after a test changed them).
void Rescore(nlohmann::json& record);

}  // namespace lumbrix::test
