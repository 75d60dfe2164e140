// SPDX-License-Identifier: MIT
// The report lines of diagnostics.h: one remembered line per topic, the rest is the backend's.
#include "platform/diagnostics.h"

#include <array>

#include "platform/backend.h"
#include "platform/platform_state.h"

namespace {

// Empty while the topic has nothing outstanding; a report line never is.
struct ReportState {
    std::array<std::string, size_t(ReportTopic::Count)> lastReport;
};

PlatformRecord<ReportState> s_reports(PlatformResetOrder::Reports);

}  // namespace

void PlatformReport(ReportTopic topic, const std::string& text) {
    std::string line = "brisvane: " + text;
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    std::string& last = s_reports->lastReport[size_t(topic)];
    if (last == line) return;
    last = line;
    BackendReport(line.c_str());
}

void PlatformReportResolved(ReportTopic topic) { s_reports->lastReport[size_t(topic)].clear(); }
