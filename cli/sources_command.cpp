#include "cli/sources_command.h"

#include "cli/source_list.h"
#include "collect/source_catalogue.h"

namespace vennorick::cli {

std::string sources_listing() {
  std::string out;
  for (const SuggestionSource& source : source_catalogue()) {
    out += std::to_string(source.order);
    out += '\t';
    out += source.name;
    out += '\t';
    out += source.label;
    out += '\t';
    out += source_caption(source.order);
    out += '\t';
    out += source.method == HttpMethod::post ? "POST" : "GET";
    out += '\t';
    out += source.scheme;
    out += '\n';
  }
  return out;
}

}  // namespace vennorick::cli
