/*
 * Fakes a set of suggestion services on a loopback HTTP server, and a scoped redirect points
 * outgoing requests at that server. serve matches each request to a table row by host, method, and
 * request target or form body. It takes out the keyword, records and counts the request, then
 * answers in that row's format, using suggestions from the test's suggester or a default list.
 * Setters, counters and serve share one mutex, and every change notifies changed_, which the wait
 * functions and held requests sleep on. Per-row modes let a test make a service hang, answer
 * empty, fail, answer late, turn the client away or lose its marker.
 */
#include "tests/support/suggestion_fixture.h"

#include <cstdint>
#include <string_view>

#include "text/text_codec.h"

namespace vennorick::test {

namespace {

// What each service expects, as the services publish it. GET: the target is
// prefix + keyword + suffix. POST: the target is prefix and the form body is
// suffix + keyword.
struct Service {
  // Equals the entry's position plus one. service_of_row finds entries by this number, and the
  // counters and modes use it as their index.
  int row;
  const char* name;
  const char* host;
  const char* method;
  std::string_view prefix;
  std::string_view suffix;
  // Set when the keyword arrives percent-encoded in GBK; serve converts it to UTF-8 before it
  // becomes the seed.
  bool gbk_keyword;
  // Set when the finished answer body is re-encoded to GBK and labelled with a GBK charset.
  bool gbk_answer;
  // The text that the no_marker modes strip out of an answer.
  const char* marker;  // "" for a JSON service: its usable answers are JSON
  // Since the request target of bing-as ends in a generated cvid: the
  // number of letters and digits expected behind suffix.
  std::size_t random_tail = 0;
};

// How a service turns a robot away (ServiceMode::captcha).
struct Wall {
  int row;
  int status;            // 302 with location, else the status of body
  const char* location;  // absolute, or relative to the service's host
  const char* body;
};

// Rows must run from 1 upward without gaps, because service_of_row indexes by row - 1; the
// static_assert below ties the count to service_rows. serve also takes the first matching entry,
// so order matters where rows share a host and prefix. A target shaped for row 14 also ends with
// row 31's empty suffix, and it would be read as row 31, with the suffix inside the keyword, if
// row 31 came first.
const Service services[] = {
    {1, "baidu", "sp0.baidu.com", "GET", "/5a1Fazu8AA54nxGko9WTAnF6hhy/su?wd=", "&json=1", false, true, "window"},
    {2, "sogou", "www.sogou.com", "GET", "/suggnew/ajajjson?key=", "&type=web&ori=yes&pr=web&abtestid=0&ipn=", false,
     true, "window"},
    {3, "haosou", "sug.so.360.cn", "GET",
     "/suggest?callback=suggest_so&encodein=utf-8&encodeout=utf-8&format=json&fields=word,obdata&word=", "", false,
     false, "suggest"},
    {4, "bing", "cn.bing.com", "GET", "/AS/Suggestions?pt=page.home&mkt=zh-cn&qry=",
     "&cp=3&cvid=5c90c4bbb4f745d090f2bcd8fb66c6c4", false, false, "<ul class"},
    {5, "feiniu", "www.feiniu.com", "GET", "/search/autocomplete?term=", "", false, false, "ategor"},
    {6, "amazon", "completion.amazon.cn", "GET",
     "/search/complete?method=completion&mkt=3240&client=amazon-search-ui&x=String&search-alias=aps&q=",
     "&qs=&cf=1&noCacheIE=1437401114582&fb=1&sc=1&", false, false, "mpletion"},
    {7, "dangdang", "schprompt.dangdang.com", "GET", "/suggest_new.php?keyword=",
     "&pid=20150715172753436922856509986195475&hw=1&hwps=12&catalog=&guanid=&0.21568479458801448", true, true, "json"},
    {8, "meilishuo", "www.meilishuo.com", "GET", "/ja/search/?searchKey=", "", false, false, "prompt"},
    {9, "zhe800", "status.tuanimg.com", "GET",
     "/zhe800-search/suggestion/searchJsonp?callback=jsonp&word=", "&limit=10&offset=0", false, false, "json"},
    {10, "mogujie", "www.mogujie.com", "POST", "/msearch/tips/item", "input=", false, false, "status"},
    {11, "gome", "apis.gome.com.cn", "GET", "/p/suggest?from=headSearch&module=searchSuggest&query=",
     "&jp=true&callback=suggest&_=1437402405481", false, false, "sugges"},
    {12, "jumei", "search.jumei.com", "GET", "/ajax_get_assoc_word?search=",
     "&container=top_out_search_pop_div&callback=jQuery1112031943889474496245_1437402538778&_=1437402538784", false,
     false, "searchCal"},
    {13, "suning", "ds.suning.cn", "GET", "/ds/his/-",
     "-0-autoComplateCallback.jsonp?callback=autoComplateCallback&_=1437402819536", false, false, "auto"},
    {14, "taobao", "suggest.taobao.com", "GET",
     "/sug?code=utf-8&q=", "&_ksTS=1437403068559_915&callback=jsonp916&k=1&area=c2c&bucketid=10", false, false, "json"},
    {15, "jd", "dd-search.jd.com", "GET",
     "/?ver=2&zip=1&key=", "&pvid=g67u0cci.0ln5jb&t=1437403354259&callback=jQuery1121734", false, false, "jQuery"},
    {16, "nuomi", "www.nuomi.com", "GET", "/searchsug?isajax=true&kw=", "&_=1437403442391", false, false, "jQuery"},
    {17, "meituan", "www.meituan.com", "GET", "/search/smartboxv2/", "?mtt=1.index%2Ffloornew.0.0.icc0ywd8", false,
     false, "word"},
    {18, "yougou", "www.yougou.com", "GET", "/ssc/suggest.sc?term=", "", false, false, "count"},
    {19, "tmall", "suggest.taobao.com", "GET",
     "/sug?code=utf-8&q=", "&_ksTS=1437404061005_748&callback=jsonp749&area=c2c&k=1", false, false, "json"},
    {20, "paixie", "www.paixie.net", "GET",
     "/search/search?keyword=", "&jsoncallback=jQuery1640585263584041968_1437404543131", false, false, "jQuer"},
    {21, "aizhan", "ci.aizhan.com", "GET", "/", "/", false, false, "html"},
    {22, "chinaz", "tool.chinaz.com", "POST", "/baidu/words.aspx", "kw=", false, false, "html"},
    // The source pack: today's JSON endpoints.
    {23, "baidu-pc", "www.baidu.com", "GET", "/sugrec?ie=utf-8&json=1&prod=pc&wd=", "", false, false, ""},
    {24, "baidu-mobile", "m.baidu.com", "GET", "/sugrec?ie=utf-8&json=1&prod=wise&wd=", "", false, false, ""},
    {25, "so360-json", "sug.so.360.cn", "GET", "/suggest?encodein=utf-8&encodeout=utf-8&format=json&word=", "", false,
     false, ""},
    {26, "bing-qsonhs", "api.bing.com", "GET", "/qsonhs.aspx?type=cb&q=", "", false, false, ""},
    {27, "bing-as", "cn.bing.com", "GET", "/AS/Suggestions?pt=page.home&mkt=zh-cn&qry=", "&cp=0&csr=1&cvid=", false,
     false, "", 32},
    {28, "sogou-mobile", "sor.html5.qq.com", "GET", "/api/getsug?key=", "&type=web", false, false, ""},
    {29, "wechat", "weixin.sogou.com", "GET", "/sugg/ajaj_json.jsp?key=", "&type=wxart", false, true, ""},
    {30, "quark", "sugs.m.sm.cn", "GET", "/web?q=", "", false, false, ""},
    {31, "taobao-json", "suggest.taobao.com", "GET", "/sug?code=utf-8&q=", "", false, false, ""},
    {32, "tmall-json", "suggest.taobao.com", "GET", "/sug?area=b2c&code=utf-8&q=", "", false, false, ""},
    {33, "jd-json", "dd-search.jd.com", "GET", "/?terminal=pc&newjson=1&ver=2&zip=1&key=", "", false, false, ""},
    {34, "bilibili", "s.search.bilibili.com", "GET", "/main/suggest?term=", "&main_ver=v1", false, false, ""},
    {35, "zhihu", "www.zhihu.com", "GET", "/api/v4/search/suggest?q=", "", false, false, ""},
    {36, "toutiao", "www.toutiao.com", "GET", "/2/article/search_sug/?keyword=", "", false, false, ""},
    {37, "douyin", "www.douyin.com", "GET", "/aweme/v1/web/search/sug/?aid=6383&keyword=", "", false, false, ""},
    {38, "google", "suggestqueries.google.com", "GET", "/complete/search?client=firefox&hl=zh-CN&q=", "", false, false,
     ""},
    {39, "youtube", "suggestqueries.google.com", "GET", "/complete/search?client=firefox&ds=yt&q=", "", false, false,
     ""},
    {40, "amazon-us", "completion.amazon.com", "GET", "/api/2017/suggestions?mid=ATVPDKIKX0DER&alias=aps&prefix=", "",
     false, false, ""},
    {41, "duckduckgo", "duckduckgo.com", "GET", "/ac/?q=", "&type=list", false, false, ""},
    {42, "yandex", "suggest.yandex.com", "GET", "/suggest-ff.cgi?part=", "", false, false, ""},
};

// Rows missing here get the 429 default from wall_of_row. A 302 entry sends only its Location
// header; any other status sends its body.
const Wall walls[] = {
    {1, 302, "https://wappass.baidu.com/static/captcha/tuxing.html?ak=1&backurl=x", ""},
    {23, 302, "https://wappass.baidu.com/static/captcha/tuxing.html?ak=1&backurl=x", ""},
    {24, 302, "https://wappass.baidu.com/static/captcha/tuxing.html?ak=1&backurl=x", ""},
    {2, 302, "/antispider/?from=%2Fsuggnew", ""},
    {25, 302, "/antispider/?from=%2Fsuggest", ""},
    {29, 302, "/antispider/?from=%2Fsugg", ""},
    {14, 302, "https://login.taobao.com/_____tmd_____/punish?x5secdata=1", ""},
    {19, 302, "https://login.taobao.com/_____tmd_____/punish?x5secdata=1", ""},
    {31, 200, "",
     "<html><script>location.href='https://suggest.taobao.com//_____tmd_____/punish?x5step=1'</script></html>"},
    {32, 302, "https://login.taobao.com/_____tmd_____/punish?x5secdata=1", ""},
    {15, 302, "https://cfe.m.jd.com/privatedomain/risk_handler/03101900/?returnurl=x", ""},
    {33, 302, "https://cfe.m.jd.com/privatedomain/risk_handler/03101900/?returnurl=x", ""},
    {35, 200, "", "{\"action\":\"captcha\"}"},
    {36, 200, "", "{\"action\":\"captcha\"}"},
    {37, 200, "", "{\"action\":\"captcha\"}"},
};

constexpr int rows_served = static_cast<int>(std::size(services));
static_assert(rows_served == SuggestionFixture::service_rows);

// Returns null for 0, negative rows and rows past the table; answer_for, service_name and
// marker_of turn that into an empty string.
const Service* service_of_row(int row) { return row >= 1 && row <= rows_served ? &services[row - 1] : nullptr; }

// A row's way of turning a robot away: 429 when it has none of its own.
Wall wall_of_row(int row) {
  // A linear scan in which the first entry for the row wins. A row without an entry gets 429 with
  // an empty location.
  for (const Wall& wall : walls) {
    if (wall.row == row) return wall;
  }
  return {row, 429, "", "Too Many Requests"};
}

bool letters_and_digits(std::string_view s) {
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

// substr stops at the end of s, so a p longer than s simply compares unequal.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// -1 marks a character that is no hex digit; decode_percent checks for it before using the value.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode_percent(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both hex digits must be valid, or the percent sign is copied as it is, so "%zz" stays "%zz".
    // "+" is never turned into a space. For example "%E4%BD%A0" yields the three bytes E4 BD A0.
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Non-ASCII characters as "\uXXXX" escapes, the way JSON encoders write them.
std::string escape_unicode(std::string_view utf8) {
  std::string out;
  auto unit = [&out](unsigned value) {
    static const char digits[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += digits[(value >> shift) & 0xF];
  };
  for (std::size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    unsigned code = c & (length == 4 ? 0x07 : length == 3 ? 0x0F : 0x1F);
    for (int k = 1; k < length && i + k < utf8.size(); ++k) code = (code << 6) | (utf8[i + k] & 0x3F);
    i += length;
    if (code >= 0x10000) {
      code -= 0x10000;
      unit(0xD800 + (code >> 10));
      unit(0xDC00 + (code & 0x3FF));
    } else {
      unit(code);
    }
  }
  return out;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Joins one piece per suggestion.
template <typename Piece>
std::string each(const std::vector<std::string>& suggestions, const char* separator, Piece piece) {
  // The separator goes only between pieces, so one suggestion gives just its piece and an empty
  // list gives an empty string. The index passed in lets pieces number themselves.
  std::string out;
  for (std::size_t i = 0; i < suggestions.size(); ++i) {
    if (i) out += separator;
    out += piece(suggestions[i], i);
  }
  return out;
}

// Services that mark the typed part of a suggestion in bold.
std::string marked(const std::string& suggestion, const std::string& seed, const char* open, const char* close) {
  // Only a non-empty seed at the very start is wrapped. With seed "ab", <b> and </b>, the
  // suggestion "abc" becomes "<b>ab</b>c", while "cab" comes back unchanged.
  if (!seed.empty() && starts_with(suggestion, seed)) return open + seed + close + suggestion.substr(seed.size());
  return suggestion;
}

std::string answer_utf8(int row, const std::string& seed, const std::vector<std::string>& s) {
  auto esc = [](const std::vector<std::string>& list) {
    std::vector<std::string> out;
    for (const std::string& item : list) out.push_back(escape_unicode(item));
    return out;
  };
  switch (row) {
    case 1:
      return "window.baidu.sug({q:" + quoted(seed) + ",p:false,s:[" +
             each(s, ",", [](const std::string& x, std::size_t) { return quoted(x); }) + "]});";
    case 2:
      return "window.sogou.sug([" + quoted(seed) + ",[" +
             each(s, ",", [](const std::string& x, std::size_t) { return quoted(x); }) + "],[" +
             each(s, ",", [](const std::string&, std::size_t) { return std::string("\"0;0;0;0\""); }) + "],[" +
             each(s, ",", [](const std::string&, std::size_t) { return std::string("\"\""); }) + "]],-1);";
    case 3:
      return "suggest_so({\"query\":" + quoted(seed) + ",\"result\":[" +
             each(s, ",",
                  [](const std::string& x, std::size_t) { return "{\"word\":" + quoted(x) + ",\"obdata\":\"\"}"; }) +
             "],\"version\":\"\"});";
    case 4:
      return "<ul class=\"sa_drw\" id=\"sa_ul\">" +
             each(s, "",
                  [&seed](const std::string& x, std::size_t) {
                    return "<li class=\"sa_sg\" query=\"" + x + "\"><div class=\"sa_tm\">" +
                           marked(x, seed, "<strong>", "</strong>") + "</div></li>";
                  }) +
             "</ul>";
    case 5:
      return "[" +
             each(esc(s), ",",
                  [](const std::string& x, std::size_t i) {
                    return "{\"category\":\"" + std::to_string(i) + "\",\"curr\":" + quoted(x) + "}";
                  }) +
             "]";
    case 6:
      return "completion = [" + quoted(seed) + ",[" +
             each(s, ",", [](const std::string& x, std::size_t) { return quoted(x); }) +
             "],[{\"nodes\":[]}],[]];String();";
    case 7:
      return "var json = [" +
             each(s, ",",
                  [](const std::string& x, std::size_t i) {
                    return "{" + quoted(x) + ":\"" + std::to_string(100 - i) + "\"}";
                  }) +
             "];";
    case 8:
      return "{\"data\":{\"prompt\":[" +
             each(esc(s), ",",
                  [](const std::string& x, std::size_t) { return "{\"title\":" + quoted(x) + ",\"count\":1}"; }) +
             "],\"total\":" + std::to_string(s.size()) + "}}";
    case 9:
      return "jsonp([" +
             each(s, ",",
                  [](const std::string& x, std::size_t) { return "{\"word\":" + quoted(x) + ",\"count\":10}"; }) +
             "])";
    case 10:
      return "{\"status\":{\"code\":1001,\"msg\":\"\"},\"result\":{\"query\":" + quoted(escape_unicode(seed)) +
             ",\"tips\":[" + each(esc(s), ",", [](const std::string& x, std::size_t) { return quoted(x); }) +
             "],\"total\":" + std::to_string(s.size()) + "}}";
    case 11:
      return "suggest({\"q\":" + quoted(seed) + ",\"s\":[" +
             each(s, ",", [](const std::string& x, std::size_t) { return "{\"word\" : [ " + quoted(x) + " ]}"; }) +
             "]})";
    case 12:
      return "jQuery1112031943889474496245_1437402538778({\"searchCallback\":[" +
             each(esc(s), ",", [](const std::string& x, std::size_t) { return "{\"q\":" + quoted(x) + ",\"n\":3}"; }) +
             "]})";
    case 13:
      return "autoComplateCallback({\"words\":[" +
             each(s, ",",
                  [&seed](const std::string& x, std::size_t i) {
                    return "{\"id\":\"" + std::to_string(i) +
                           "\",\"keyname\":" + quoted(marked(x, seed, "<b>", "</b>")) + "}";
                  }) +
             "]})";
    case 14:
      return "jsonp916({\"result\":[" +
             each(s, ",",
                  [](const std::string& x, std::size_t i) {
                    return "[" + quoted(x) + ",\"" + std::to_string(1000 + i) + "\"]";
                  }) +
             "]})";
    case 15:
      return "jQuery1121734([" +
             each(s, ",",
                  [](const std::string& x, std::size_t) { return "{\"key\":" + quoted(x) + ",\"qre\":\"\"}"; }) +
             "])";
    case 16:
      return "jQuery({\"data\":[" +
             each(esc(s), ",",
                  [](const std::string& x, std::size_t i) {
                    return "{\"id\":" + std::to_string(i) + ",\"relword\":" + quoted(x) + "}";
                  }) +
             "]})";
    case 17:
      return "{\"data\":[" +
             each(esc(s), ",",
                  [](const std::string& x, std::size_t) { return "{\"word\":" + quoted(x) + ",\"type\":1}"; }) +
             "]}";
    case 18:
      return "[" +
             each(s, ",",
                  [](const std::string& x, std::size_t) { return "{\"suggest\":" + quoted(x) + ",\"count\":12}"; }) +
             "]";
    case 19:
      return "jsonp749({\"result\":[" +
             each(s, ",",
                  [](const std::string& x, std::size_t i) {
                    std::string slashed;
                    // Every slash in a suggestion is sent as \/, so "a/b" appears as "a\/b" inside
                    // the quotes.
                    for (char c : x) slashed += c == '/' ? std::string("\\/") : std::string(1, c);
                    return "[" + quoted(slashed) + ",\"" + std::to_string(1000 + i) + "\"]";
                  }) +
             "]})";
    case 20:
      return "jQuery1640585263584041968_1437404543131({\"suggester\":[" +
             each(esc(s), ",", [](const std::string& x, std::size_t) { return quoted(x); }) + "]})";
    case 21:
      return "<!DOCTYPE html><html><body><table>" +
             each(s, "",
                  [&seed](const std::string& x, std::size_t i) {
                    return "<tr><td>" + std::to_string(i + 1) + "</td><td><a href=\"/" + x +
                           "/\" target=\"_blank\" rel=\"nofollow\">" +
                           marked(x, seed, "<font color=\"#FF0000\">", "</font>") + "</a></td></tr>";
                  }) +
             "</table></body></html>";
    case 22:
      return "<html><body><table>" +
             each(s, "",
                  [&seed](const std::string& x, std::size_t) {
                    return "<tr><td class=\"kw\"><a href=\"words.aspx?kw=" + x + "\" target=\"_blank\"><span >" +
                           marked(x, seed, "<em>", "</em>") + "</span></a></td></tr>";
                  }) +
             "</table></body></html>";
    case 23:
    case 24:
      return "{\"q\":" + quoted(seed) + ",\"p\":false,\"g\":[" +
             each(s, ",",
                  [](const std::string& x, std::size_t i) {
                    return "{\"type\":\"sug\",\"sa\":\"s_" + std::to_string(i + 1) + "\",\"q\":" + quoted(x) + "}";
                  }) +
             "],\"slid\":\"123\",\"queryid\":\"0x1\"}";
    case 25:
      return "{\"query\":" + quoted(seed) + ",\"result\":[" +
             each(s, ",",
                  [](const std::string& x, std::size_t) {
                    return "{\"word\":" + quoted(x) + ",\"obdata\":\"{\\\"t\\\":1}\"}";
                  }) +
             "],\"version\":\"a\"}";
    case 26:
      // type=cb without a name: a guarded call.
      return "if(typeof  == 'function') ({\"AS\":{\"Query\":" + quoted(seed) +
             ",\"FullResults\":1,\"Results\":[{\"Type\":\"AS\",\"Suggests\":[" +
             each(s, ",",
                  [](const std::string& x, std::size_t i) {
                    return "{\"Txt\":" + quoted(x) + ",\"Type\":\"AS\",\"Sk\":\"\",\"HCS\":" + std::to_string(i) + "}";
                  }) +
             "]}]}} /* pageview_candidate */);";
    case 27:
      // The typed part between U+E000 and U+E001, as Bing marks it.
      return "{\"s\":[" +
             each(esc(s), ",",
                  [&seed](const std::string& x, std::size_t) {
                    std::string hit = x;
                    // The seed is escaped as well, so it can be compared with the already escaped
                    // suggestion; the two markers then go around the escaped typed part.
                    const std::string typed = escape_unicode(seed);
                    if (!typed.empty() && starts_with(hit, typed))
                      hit = "\\ue000" + typed + "\\ue001" + hit.substr(typed.size());
                    return "{\"q\":" + quoted(hit) + ",\"u\":\"/search?q=1\"}";
                  }) +
             "]}";
    case 28:
      return "[" + quoted(seed) + ",[" + each(s, ",", [](const std::string& x, std::size_t) { return quoted(x); }) +
             "]]";
    case 29:
      return "window.sogou.sug([" + quoted(seed) + ",[" +
             each(s, ",", [](const std::string& x, std::size_t) { return quoted(x); }) + "],[" +
             each(s, ",", [](const std::string&, std::size_t) { return std::string("\"0;0;0;0\""); }) + "]],-1);";
    case 30:
      return "{\"q\":" + quoted(seed) + ",\"r\":[" +
             each(s, ",", [](const std::string& x, std::size_t) { return "{\"w\":" + quoted(x) + ",\"c\":\"\"}"; }) +
             "]}";
    case 31:
    case 32:
      return "{\"result\":[" +
             each(s, ",",
                  [](const std::string& x, std::size_t i) {
                    std::string slashed;
                    for (char c : x) slashed += c == '/' ? std::string("\\/") : std::string(1, c);
                    return "[" + quoted(slashed) + ",\"" + std::to_string(1000 + i) + "\"]";
                  }) +
             "]" + (row == 32 ? ",\"magic\":[]" : "") + "}";
    case 33:
      return "[" +
             each(s, ",",
                  [](const std::string& x, std::size_t i) {
                    return "{\"key\":" + quoted(x) + ",\"qre\":\"\",\"pos\":" + std::to_string(i) + "}";
                  }) +
             ",{\"version\":\"1\"}]";
    case 34:
      return "{\"exp_str\":\"8000\",\"code\":0,\"result\":{\"tag\":[" +
             each(s, ",",
                  [](const std::string& x, std::size_t i) {
                    return "{\"value\":" + quoted(x) + ",\"term\":" + quoted(x) + ",\"ref\":" + std::to_string(i) +
                           ",\"name\":\"<em class=\\\"suggest_high_light\\\">" + x + "</em>\"}";
                  }) +
             "]}}";
    case 35:
      return "{\"suggest\":[" +
             each(esc(s), ",",
                  [](const std::string& x, std::size_t i) {
                    return "{\"query\":" + quoted(x) + ",\"id\":\"" + std::to_string(i) + "\"}";
                  }) +
             "],\"paging\":{}}";
    case 36:
      return "{\"data\":[" +
             each(s, ",", [](const std::string& x, std::size_t) { return "{\"keyword\":" + quoted(x) + "}"; }) +
             "],\"message\":\"success\"}";
    case 37:
      return "{\"status_code\":0,\"sug_list\":[" +
             each(s, ",",
                  [](const std::string& x, std::size_t) { return "{\"content\":" + quoted(x) + ",\"pos\":[]}"; }) +
             "]}";
    case 38:
    case 39:
    case 41:
    case 42:
      // Rows 38, 39, 41 and 42 share a two-element array of the seed and the suggestions; row 38
      // appends two more elements.
      return "[" + quoted(seed) + ",[" + each(s, ",", [](const std::string& x, std::size_t) { return quoted(x); }) +
             "]" + (row == 38 ? ",[],{\"google:suggestsubtypes\":[[512,433]]}" : "") + "]";
    case 40:
      return "{\"alias\":\"aps\",\"prefix\":" + quoted(seed) + ",\"suggestions\":[" +
             each(s, ",",
                  [](const std::string& x, std::size_t) {
                    return "{\"suggType\":\"KeywordSuggestion\",\"type\":\"KEYWORD\",\"value\":" + quoted(x) + "}";
                  }) +
             "]}";
    default:
      return {};
  }
}

void remove_all(std::string& s, const std::string& what) {
  // An empty what would match at the same position forever, because erasing nothing never moves
  // at.
  if (what.empty()) return;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at)) s.erase(at, what.size());
}

}  // namespace

// The server is created first because the redirect needs its base_url; the server's handler calls
// serve on this fixture.
SuggestionFixture::SuggestionFixture() {
  server_ = std::make_unique<LoopbackServer>([this](const LoopbackRequest& request) { return serve(request); });
  redirect_ = std::make_unique<ScopedRedirect>(server_->base_url());
}

SuggestionFixture::~SuggestionFixture() {
  // stop sets stopping_, which lets go of any request held in serve, and then stops the server;
  // the redirect is removed only after that.
  stop();
  redirect_.reset();
}

std::string SuggestionFixture::base_url() const { return server_->base_url(); }

void SuggestionFixture::set_suggester(Suggester suggester) {
  std::lock_guard lock(mutex_);
  suggester_ = std::move(suggester);
}

void SuggestionFixture::set_request_hook(RequestHook hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

void SuggestionFixture::set_mode(int row, ServiceMode mode) {
  std::lock_guard lock(mutex_);
  // Row 0 sets every entry, index 0 included. Negative rows and rows past service_rows are
  // ignored.
  if (row == 0) {
    for (ServiceMode& m : modes_) m = mode;
  } else if (row >= 1 && row <= service_rows) {
    modes_[row] = mode;
  }
}

void SuggestionFixture::set_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  delay_ = delay;
}

void SuggestionFixture::set_keep_requests(bool keep) {
  std::lock_guard lock(mutex_);
  keep_ = keep;
}

int SuggestionFixture::request_count(int row) const {
  std::lock_guard lock(mutex_);
  // Index 0 is the count unmatched_requests reads; rows outside 0 to service_rows give 0.
  return row >= 0 && row <= service_rows ? counts_[row] : 0;
}

int SuggestionFixture::total_requests() const {
  std::lock_guard lock(mutex_);
  return total_;
}

int SuggestionFixture::unmatched_requests() const { return request_count(0); }

int SuggestionFixture::in_flight() const {
  std::lock_guard lock(mutex_);
  return in_flight_;
}

std::vector<ServiceRequest> SuggestionFixture::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<ServiceRequest> SuggestionFixture::requests_for(int row) const {
  std::lock_guard lock(mutex_);
  std::vector<ServiceRequest> out;
  for (const ServiceRequest& r : requests_)
    if (r.row == row) out.push_back(r);
  return out;
}

// Resets attempts_ too, so the next request for each seed is numbered 1 again. in_flight_ is not
// reset, since requests still inside serve will decrement it. The server's own log is cleared
// outside the lock.
void SuggestionFixture::clear() {
  {
    std::lock_guard lock(mutex_);
    requests_.clear();
    attempts_.clear();
    for (int& c : counts_) c = 0;
    total_ = 0;
  }
  server_->clear_requests();
}

bool SuggestionFixture::wait_for_requests(int count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // total_ counts every request serve has taken since the last clear, matched or not. It is raised
  // before any hook, hold or delay, so this returns as soon as the requests arrive.
  return changed_.wait_for(lock, timeout, [&] { return total_ >= count; });
}

bool SuggestionFixture::wait_for_in_flight(int count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // in_flight_ rises before the hook and the hold and falls only once the reply is decided. With
  // answers held, this therefore waits until count requests are parked in serve.
  return changed_.wait_for(lock, timeout, [&] { return in_flight_ >= count; });
}

// The notify comes after the lock is released and wakes every request parked in serve; each
// re-checks held_ and goes on when it is false.
void SuggestionFixture::hold_answers(bool hold) {
  {
    std::lock_guard lock(mutex_);
    held_ = hold;
  }
  changed_.notify_all();
}

void SuggestionFixture::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  server_->stop();
}

// Returns four suggestions, each the seed followed by a space and then a fixed word or the
// service's name, so answers from different rows differ.
std::vector<std::string> SuggestionFixture::default_suggestions(int row, const std::string& seed) {
  return {seed + " 价格", seed + " 图片", seed + " 怎么样", seed + " " + service_name(row)};
}

std::string SuggestionFixture::answer_for(int row, const std::string& seed,
                                          const std::vector<std::string>& suggestions) {
  const Service* service = service_of_row(row);
  if (!service) return {};
  std::string answer = answer_utf8(row, seed, suggestions);
  // GBK rows are encoded only after the whole body is built, so every part of it, the seed
  // included, comes out in GBK.
  return service->gbk_answer ? gbk(answer) : answer;
}

std::string SuggestionFixture::service_name(int row) {
  const Service* service = service_of_row(row);
  return service ? service->name : "";
}

std::string SuggestionFixture::percent_decode(std::string_view text) { return decode_percent(text); }

std::string SuggestionFixture::marker_of(int row) {
  const Service* service = service_of_row(row);
  return service ? service->marker : "";
}

LoopbackReply SuggestionFixture::serve(const LoopbackRequest& request) {
  ServiceRequest seen;
  seen.method = request.method;
  seen.host = request.header("Host");
  seen.target = request.target;
  seen.referer = request.header("Referer");
  seen.user_agent = request.header("User-Agent");
  seen.content_type = request.header("Content-Type");
  seen.body = request.body;

  // The first entry with the same host and method whose target fits wins; the table's order
  // decides between rows that overlap.
  const Service* service = nullptr;
  for (const Service& candidate : services) {
    if (seen.host != candidate.host || seen.method != candidate.method) continue;
    std::string_view target = seen.target;
    if (seen.method == "GET") {
      const std::size_t tail = candidate.random_tail;
      // The length check keeps the substr and remove_suffix below inside the target. With a random
      // tail of 32, the last 32 characters must all be letters or digits, and they are dropped
      // before the suffix check. For example, prefix + "abc" + suffix + 32 such characters yields
      // the keyword "abc".
      if (target.size() < candidate.prefix.size() + candidate.suffix.size() + tail) continue;
      if (tail > 0) {
        if (!letters_and_digits(target.substr(target.size() - tail))) continue;
        target.remove_suffix(tail);
      }
      if (!starts_with(target, candidate.prefix) || !ends_with(target, candidate.suffix)) continue;
      seen.keyword = std::string(
          target.substr(candidate.prefix.size(), target.size() - candidate.prefix.size() - candidate.suffix.size()));
    } else {
      // POST rows need the target to equal the prefix exactly, and they read the keyword from the
      // body after the suffix; a body "input=x" with the suffix "input=" gives "x".
      if (target != candidate.prefix || !starts_with(seen.body, candidate.suffix)) continue;
      seen.keyword = seen.body.substr(candidate.suffix.size());
    }
    service = &candidate;
    break;
  }
  if (service) {
    seen.row = service->row;
    // Percent-decoding comes first; for GBK rows the resulting bytes are then converted, so the
    // seed of a matched request is UTF-8 text.
    std::string decoded = decode_percent(seen.keyword);
    seen.seed = service->gbk_keyword ? utf8_from_gbk(decoded) : decoded;
  }

  ServiceMode mode = ServiceMode::normal;
  std::chrono::milliseconds delay{0};
  Suggester suggester;
  RequestHook hook;
  // Mode, delay, suggester and hook are copied under the lock and used outside it, so a setter
  // called meanwhile affects only later requests.
  bool trim_server_log = false;
  {
    std::lock_guard lock(mutex_);
    // Attempts are numbered per row and seed, starting at 1. no_marker_once relies on this, so a
    // repeated request for the same seed gets a normal answer.
    seen.attempt = ++attempts_[{seen.row, seen.seed}];
    ++counts_[seen.row];
    ++total_;
    ++in_flight_;
    if (keep_) {
      requests_.push_back(seen);
    } else {
      // When requests are not kept, the fixture's own list stays empty, and the server's log is
      // cleared on every 1000th request instead of growing.
      trim_server_log = total_ % 1000 == 0;
    }
    mode = modes_[seen.row];
    delay = delay_;
    suggester = suggester_;
    hook = hook_;
  }
  changed_.notify_all();
  if (trim_server_log) server_->clear_requests();

  // Ends the request's in-flight count. Each path below calls it exactly once before its reply is
  // returned; the late path calls it only after its delay.
  auto done = [this] {
    {
      std::lock_guard lock(mutex_);
      --in_flight_;
    }
    changed_.notify_all();
  };

  // The hook runs outside the lock and before the hold, so it sees every request even while
  // answers are held.
  if (hook) hook(seen);
  {
    std::unique_lock lock(mutex_);
    // Held requests sleep here until hold_answers(false) or stop, and they stay counted as in
    // flight meanwhile.
    changed_.wait(lock, [this] { return !held_ || stopping_; });
  }
  // Unmatched requests are counted, and can be held, like any other request; they then get 404.
  if (!service) {
    done();
    return LoopbackReply(404, "no such service");
  }
  LoopbackReply reply;
  switch (mode) {
    case ServiceMode::never:
      done();
      // The in-flight count is dropped even though no reply is ever sent, so the request no longer
      // counts as in flight.
      reply.never_answer = true;
      return reply;
    case ServiceMode::empty:
      done();
      return LoopbackReply(200, "");
    case ServiceMode::late:
      // After the server's wait for delay, the late path falls through to the normal answer below.
      server_->wait_unless_stopped(delay);
      break;
    case ServiceMode::server_error:
      done();
      return LoopbackReply(500, "<html><body>Internal Server Error</body></html>");
    case ServiceMode::captcha: {
      done();
      const Wall wall = wall_of_row(seen.row);
      // A redirect carries only the Location header and an empty body; any other wall sends its
      // body with its own status, 429 by default.
      if (wall.status == 302) return LoopbackReply(302, "", {{"Location", wall.location}});
      return LoopbackReply(wall.status, wall.body);
    }
    default:
      break;
  }
  std::vector<std::string> offer =
      suggester ? suggester(seen.row, seen.seed, seen.attempt) : default_suggestions(seen.row, seen.seed);
  std::string answer = answer_for(seen.row, seen.seed, offer);
  // no_marker_once spoils only the first attempt for a seed, so a retry succeeds. For marked rows
  // every copy of the marker is removed, so row 7's "var json = [" becomes "var  = [". remove_all
  // does nothing when the marker is empty.
  if (mode == ServiceMode::no_marker || (mode == ServiceMode::no_marker_once && seen.attempt == 1)) {
    // A JSON service's unusable answer is a page that is no JSON.
    if (service->marker[0] == '\0') answer = service->gbk_answer ? gbk("<html>请稍后再试</html>") : "<html>busy</html>";
    remove_all(answer, service->marker);
  }
  done();
  // GBK rows are labelled text/javascript with a GBK charset, and the others JSON in UTF-8. Rows
  // 4, 21 and 22 answer HTML, so they are labelled text/html with the matching charset.
  const char* type = service->gbk_answer ? "text/javascript; charset=gbk" : "application/json; charset=utf-8";
  if (seen.row == 4 || seen.row == 21 || seen.row == 22)
    type = service->gbk_answer ? "text/html; charset=gbk" : "text/html; charset=utf-8";
  return LoopbackReply(200, std::move(answer), {{"Content-Type", type}});
}

}  // namespace vennorick::test
