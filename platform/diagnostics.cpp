// The report lines of diagnostics.h: one remembered line per topic, the rest is the backend's.
#include "platform/diagnostics.h"

#include <array>

#include "platform/backend.h"

namespace {

std::array<std::string, size_t(ReportTopic::Count)> s_lastReport;
std::array<bool, size_t(ReportTopic::Count)> s_reported{};

}  // namespace

void PlatformReport(ReportTopic topic, const std::string& text) {
    std::string line = "brisvane: " + text;
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    const size_t index = size_t(topic);
    if (s_reported[index] && s_lastReport[index] == line) return;
    s_reported[index] = true;
    s_lastReport[index] = line;
    BackendReport(line.c_str());
}

void PlatformReportResolved(ReportTopic topic) {
    s_reported[size_t(topic)] = false;
    s_lastReport[size_t(topic)].clear();
}

void PlatformResetReports() {
    for (size_t i = 0; i < s_lastReport.size(); ++i) PlatformReportResolved(ReportTopic(i));
}
