/*
 * Builds a fleet's result into one HTML page, returned as a string: totals, a table with a row per
 * image, a table of failed images if there are some, then a section per image with what was found
 * on it. HtmlSummary appends the parts in that order to a single string, which ImageSection
 * extends in place. Names, paths and reasons pass through HtmlEscaped, directly or by way of Cell.
 */
#include "tools/pexa-fleet/engine/html_summary.h"

#include "common/json_value.h"
#include "common/report_record.h"
#include "tools/pexa-fleet/engine/fleet_merge.h"

namespace pexa::fleet {
namespace {

// Takes raw text. Escaping it beforehand would turn "&" into "&amp;amp;".
std::string Cell(std::string_view text) {
  return "<td>" + HtmlEscaped(text) + "</td>";
}

// Digits and a minus sign need no escaping. Class "n" is what the page's style aligns right. Not
// to be confused with FleetResult::Count, which counts images by state.
std::string Count(std::int64_t number) {
  return "<td class=\"n\">" + std::to_string(number) + "</td>";
}

// Failed leaves the switch for the final return, so a value outside the listed cases reads
// "failed" too.
const char* OutcomeText(TaskState state) {
  switch (state) {
    case TaskState::Clean:
      return "clean";
    case TaskState::Threats:
      return "threats found";
    case TaskState::Failed:
      break;
  }
  return "failed";
}

void ImageSection(std::string& page, const ImageResult& image) {
  page += "<h2>" + HtmlEscaped(image.image) + "</h2>\n";
  // These numbers come from the outcome, while the table rows below come from the threats and
  // suspicious lists.
  page += "<p class=\"" + std::string(image.outcome.state == TaskState::Failed ? "failed" : "") + "\">" +
          OutcomeText(image.outcome.state) + ": " + std::to_string(image.outcome.threats) + " threats, " +
          std::to_string(image.outcome.suspicious) + " suspicious files, " +
          std::to_string(image.outcome.filesExamined) + " files examined";
  if (image.outcome.state == TaskState::Failed) {
    page += ". " + HtmlEscaped(image.outcome.reason);
  }
  page += "</p>\n";
  // Without findings the section ends here, so that no table with only a heading row appears.
  if (image.threats.empty() && image.suspicious.empty()) {
    return;
  }
  page += "<table>\n<tr><th>Found</th><th>Name</th><th>File</th></tr>\n";
  for (const FoundThreat& threat : image.threats) {
    page += "<tr><td>threat</td>" + Cell(threat.name) + Cell(threat.path) + "</tr>\n";
  }
  // A suspicious file has no rule name; the empty cell keeps its path in the File column.
  for (const std::string& path : image.suspicious) {
    page += "<tr><td>suspicious</td><td></td>" + Cell(path) + "</tr>\n";
  }
  page += "</table>\n";
}

}  // namespace

std::string HtmlEscaped(std::string_view text) {
  std::string escaped;
  // Going byte by byte is sound because the five characters are ASCII, and every byte of a longer
  // UTF-8 sequence is 0x80 or above. A single pass also leaves the added ampersands alone: a<b&c
  // becomes a&lt;b&amp;c.
  for (const char c : common::ValidUtf8(text)) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string HtmlSummary(const FleetResult& result, std::string_view reportName) {
  // The policy blocks whatever the page might load or run, and allows just inline styles. A
  // script, picture or outside style sheet added here would not work unless the policy is changed
  // too.
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
      "'unsafe-inline'\">\n"
      "<title>Fleet scan: " +
      HtmlEscaped(reportName) +
      "</title>\n<style>\nbody{font-family:sans-serif;margin:2em}table{border-collapse:collapse;margin:0.5em "
      "0}"
      "th,td{border:1px solid #999;padding:0.2em 0.5em;text-align:left}td.n{text-align:right}"
      ".failed{color:#a00}\n</style>\n</head>\n<body>\n<h1>Fleet scan: " +
      HtmlEscaped(reportName) + "</h1>\n";
  // The time is taken at this call, so two pages made from the same result can differ.
  page += "<p>" + std::to_string(result.images.size()) +
          " images: " + std::to_string(result.Count(TaskState::Clean)) + " clean, " +
          std::to_string(result.Count(TaskState::Threats)) + " with threats, " +
          std::to_string(result.Count(TaskState::Failed)) + " failed; " + std::to_string(result.Threats()) +
          " threats in all. Written " + common::IsoTimestamp(std::chrono::system_clock::now()) + ".</p>\n";
  page +=
      "<table>\n<tr><th>Image</th><th>Outcome</th><th>Threats</th><th>Suspicious</th><th>Files "
      "examined</th></tr>\n";
  for (const ImageResult& image : result.images) {
    page += "<tr>" + Cell(image.image) + Cell(OutcomeText(image.outcome.state)) +
            Count(image.outcome.threats) + Count(image.outcome.suspicious) +
            Count(image.outcome.filesExamined) + "</tr>\n";
  }
  page += "</table>\n";
  if (result.Count(TaskState::Failed) > 0) {
    page += "<h2 class=\"failed\">Failed tasks</h2>\n<table>\n<tr><th>Image</th><th>Reason</th></tr>\n";
    for (const ImageResult& image : result.images) {
      if (image.outcome.state == TaskState::Failed) {
        page += "<tr>" + Cell(image.image) + Cell(image.outcome.reason) + "</tr>\n";
      }
    }
    page += "</table>\n";
  }
  for (const ImageResult& image : result.images) {
    ImageSection(page, image);
  }
  page += "</body>\n</html>\n";
  return page;
}

}  // namespace pexa::fleet
