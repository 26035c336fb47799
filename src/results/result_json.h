#pragma once
// The result record as JSON, format lumbrix2-result/1: the one writer and the
// one reader every output and input of a record goes through.
#include <QJsonObject>

#include <optional>
#include <string>
#include <string_view>

#include "results/level_record.h"

namespace lumbrix {

QJsonObject RecordToJson(const ResultRecord& record);
// Byte for byte QJsonDocument(RecordToJson(record)).toJson(QJsonDocument::Indented),
// made without building the document: for outputs of thousands of records.
std::string RecordJsonText(const ResultRecord& record);
// Refuses another format, a missing key, a key it does not know and a value
// of the wrong type; `error` then names the first such key.
std::optional<ResultRecord> RecordFromJson(const QJsonObject& json, std::string* error = nullptr);

// Every fact of the machine-fact table, null where unknown or missing.
QJsonObject MachineToJson(const std::vector<MachineFact>& machine);

QJsonObject RepeatToJson(const RepeatRecord& repeat);
std::optional<RepeatRecord> RepeatFromJson(const QJsonObject& json, std::string* error = nullptr);

// SHA-256 of a fixed salt and the id, as 64 lower-case hex digits.
std::string MachineHash(std::string_view machineId);
// Of this machine's id (its host name where it has none, which never leaves the hash).
std::string ThisMachineHash();

}  // namespace lumbrix
