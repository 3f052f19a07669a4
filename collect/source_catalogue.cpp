#include "collect/source_catalogue.h"

#include <string>

#include "text/text_codec.h"
#include "text/text_cutter.h"

namespace vennorick {

namespace {

constexpr HttpMethod GET = HttpMethod::get;
constexpr HttpMethod POST = HttpMethod::post;
constexpr KeywordForm UTF8 = KeywordForm::utf8;
constexpr KeywordForm GBK = KeywordForm::gbk;
constexpr RefererRule SITE = RefererRule::site_home;
constexpr RefererRule SELF = RefererRule::request_url;
constexpr AnswerDecoding RAW = AnswerDecoding::as_received;
constexpr AnswerDecoding DECODE = AnswerDecoding::utf8;

constexpr CleanupStep skip_empty{CleanupKind::skip_when_empty};
constexpr CleanupStep unescape{CleanupKind::unescape_unicode};
constexpr CleanupStep remove(std::string_view literal) { return {CleanupKind::remove_all, literal}; }
constexpr CleanupStep replace(std::string_view literal, std::string_view by) {
  return {CleanupKind::replace_all, literal, by};
}
constexpr CleanupStep keep_before(std::string_view marker) { return {CleanupKind::keep_before_first, marker}; }
constexpr CleanupStep keep_after(std::string_view marker) { return {CleanupKind::keep_after_last, marker}; }

constexpr std::string_view home = "/";

// Each row:
//   order, name, check box, label,
//   method, scheme, request host, site host,
//   path prefix, path suffix, body prefix, keyword form,
//   Referer rule, Referer path, answer decoding, validity marker,
//   {narrow start, narrow start when the first is absent, narrow end, item start, item end, {clean-up}}
constexpr SuggestionSource catalogue[] = {
    {1, "baidu", Control::选择框_百度, "百度",
     GET, "https", "sp0.baidu.com", "www.baidu.com",
     "/5a1Fazu8AA54nxGko9WTAnF6hhy/su?wd=", "&json=1", "", UTF8,
     SITE, home, RAW, "window",
     {",s:[", ",\"s\":[", "]}", "\"", "\"", {skip_empty}}},
    {2, "sogou", Control::选择框_搜狗, "搜狗",
     GET, "http", "www.sogou.com", "www.sogou.com",
     "/suggnew/ajajjson?key=", "&type=web&ori=yes&pr=web&abtestid=0&ipn=", "", UTF8,
     SITE, home, RAW, "window",
     {"\",[", "", "],[", "\"", "\"", {skip_empty}}},
    {3, "haosou", Control::选择框_好搜, "好搜",
     GET, "http", "sug.so.360.cn", "www.so.com",
     "/suggest?callback=suggest_so&encodein=utf-8&encodeout=utf-8&format=json&fields=word,obdata&word=", "", "",
     UTF8, SITE, home, DECODE, "suggest",
     {"", "", "", "{\"word\":\"", "\"", {skip_empty}}},
    {4, "bing", Control::选择框_必应, "必应",
     GET, "http", "cn.bing.com", "cn.bing.com",
     "/AS/Suggestions?pt=page.home&mkt=zh-cn&qry=", "&cp=3&cvid=5c90c4bbb4f745d090f2bcd8fb66c6c4", "", UTF8,
     SITE, home, DECODE, "<ul class",
     {"", "", "", "<div class=\"sa_tm\">", "</div>",
      {remove("<strong>"), remove("</strong>"), keep_before("<div"), skip_empty}}},
    {5, "feiniu", Control::选择框_飞牛网, "飞牛网",
     GET, "http", "www.feiniu.com", "www.feiniu.com",
     "/search/autocomplete?term=", "", "", UTF8,
     SITE, "/?utm_source=Baidu&utm_medium=Brand&utm_content=I10&utm_campaign=15w19&ref=mk_Baidu_Brand", DECODE,
     "ategor",
     {"", "", "", ",\"curr\":\"", "\"", {skip_empty, unescape}}},
    {6, "amazon", Control::选择框_亚马逊, "亚马逊",
     GET, "http", "completion.amazon.cn", "www.amazon.cn",
     "/search/complete?method=completion&mkt=3240&client=amazon-search-ui&x=String&search-alias=aps&q=",
     "&qs=&cf=1&noCacheIE=1437401114582&fb=1&sc=1&", "", UTF8,
     SITE, home, DECODE, "mpletion",
     {"\",[", "", "],[", "\"", "\"", {skip_empty}}},
    {7, "dangdang", Control::选择框_当当网, "当当网",
     GET, "http", "schprompt.dangdang.com", "www.dangdang.com",
     "/suggest_new.php?keyword=",
     "&pid=20150715172753436922856509986195475&hw=1&hwps=12&catalog=&guanid=&0.21568479458801448", "", GBK,
     SITE, home, RAW, "json",
     {"", "", "", "{\"", "\"", {skip_empty}}},
    {8, "meilishuo", Control::选择框_美丽说, "美丽说",
     GET, "http", "www.meilishuo.com", "www.meilishuo.com",
     "/ja/search/?searchKey=", "", "", UTF8,
     SITE, home, DECODE, "prompt",
     {"\":[", "", "],", "{\"title\":\"", "\"", {unescape, skip_empty}}},
    {9, "zhe800", Control::选择框_折800, "折800",
     GET, "http", "status.tuanimg.com", "www.zhe800.com",
     "/zhe800-search/suggestion/searchJsonp?callback=jsonp&word=", "&limit=10&offset=0", "", UTF8,
     SITE, home, DECODE, "json",
     {"", "", "", "{\"word\":\"", "\"", {skip_empty}}},
    {10, "mogujie", Control::选择框_蘑菇街, "蘑菇街",
     POST, "http", "www.mogujie.com", "www.mogujie.com",
     "/msearch/tips/item", "", "input=", UTF8,
     SITE, home, DECODE, "status",
     {",\"tips\":[", "", "],", "\"", "\"", {unescape, skip_empty}}},
    {11, "gome", Control::选择框_国美在线, "国美在线",
     GET, "http", "apis.gome.com.cn", "www.gome.com.cn",
     "/p/suggest?from=headSearch&module=searchSuggest&query=", "&jp=true&callback=suggest&_=1437402405481", "",
     UTF8, SITE, home, DECODE, "sugges",
     {"", "", "", " [ \"", "\"", {skip_empty}}},
    {12, "jumei", Control::选择框_聚美优品, "聚美优品",
     GET, "http", "search.jumei.com", "www.jumei.com",
     "/ajax_get_assoc_word?search=",
     "&container=top_out_search_pop_div&callback=jQuery1112031943889474496245_1437402538778&_=1437402538784", "",
     UTF8, SITE, home, DECODE, "searchCal",
     {"", "", "", "{\"q\":\"", "\"", {unescape, skip_empty}}},
    {13, "suning", Control::选择框_苏宁, "苏宁易购",
     GET, "http", "ds.suning.cn", "www.suning.com",
     "/ds/his/-", "-0-autoComplateCallback.jsonp?callback=autoComplateCallback&_=1437402819536", "", UTF8,
     SITE, home, DECODE, "auto",
     {"", "", "", ",\"keyname\":\"", "\"", {remove("<b>"), remove("</b>"), skip_empty}}},
    {14, "taobao", Control::选择框_淘宝, "淘宝",
     GET, "https", "suggest.taobao.com", "www.taobao.com",
     "/sug?code=utf-8&q=", "&_ksTS=1437403068559_915&callback=jsonp916&k=1&area=c2c&bucketid=10", "", UTF8,
     SITE, home, DECODE, "json",
     {"", "", "", "[\"", "\"", {skip_empty}}},
    {15, "jd", Control::选择框_京东, "京东",
     GET, "http", "dd-search.jd.com", "www.jd.com",
     "/?ver=2&zip=1&key=", "&pvid=g67u0cci.0ln5jb&t=1437403354259&callback=jQuery1121734", "", UTF8,
     SITE, home, DECODE, "jQuery",
     {"", "", "", "{\"key\":\"", "\"", {skip_empty}}},
    {16, "nuomi", Control::选择框_糯米, "百度糯米",
     GET, "http", "www.nuomi.com", "www.nuomi.com",
     "/searchsug?isajax=true&kw=", "&_=1437403442391", "", UTF8,
     SITE, home, DECODE, "jQuery",
     {"", "", "", ",\"relword\":\"", "\"", {unescape, skip_empty}}},
    {17, "meituan", Control::选择框_美团, "美团",
     GET, "http", "www.meituan.com", "www.meituan.com",
     "/search/smartboxv2/", "?mtt=1.index%2Ffloornew.0.0.icc0ywd8", "", UTF8,
     SITE, "/?utm_campaign=baidu&utm_medium=brand&utm_source=baidu&utm_content=1&utm_term=&_rdt=1", DECODE,
     "word",
     {"", "", "", "{\"word\":\"", "\"", {unescape, skip_empty}}},
    {18, "yougou", Control::选择框_优购, "优购",
     GET, "http", "www.yougou.com", "www.yougou.com",
     "/ssc/suggest.sc?term=", "", "", UTF8,
     SITE, home, DECODE, "count",
     {"", "", "", "\"suggest\":\"", "\"", {skip_empty}}},
    {19, "tmall", Control::选择框_天猫, "天猫",
     GET, "https", "suggest.taobao.com", "www.taobao.com",
     "/sug?code=utf-8&q=", "&_ksTS=1437404061005_748&callback=jsonp749&area=c2c&k=1", "", UTF8,
     SITE, home, DECODE, "json",
     {"", "", "", "[\"", "\"", {replace("\\/", "/"), skip_empty}}},
    {20, "paixie", Control::选择框_拍鞋网, "拍鞋网",
     GET, "http", "www.paixie.net", "www.paixie.net",
     "/search/search?keyword=", "&jsoncallback=jQuery1640585263584041968_1437404543131", "", UTF8,
     SITE, home, DECODE, "jQuer",
     {"\"suggester\":[", "", "]}", "\"", "\"", {unescape, skip_empty}}},
    {21, "aizhan", Control::选择框_爱站网, "爱站网",
     GET, "http", "ci.aizhan.com", "ci.aizhan.com",
     "/", "/", "", UTF8,
     SELF, "", DECODE, "html",
     {"", "", "", "\" target=\"_blank\" rel=\"nofollow\">", "</a></td>",
      {remove("<font color=\"#FF0000\">"), remove("</font>"), skip_empty}}},
    {22, "chinaz", Control::选择框_站长之家, "站长之家",
     POST, "http", "tool.chinaz.com", "tool.chinaz.com",
     "/baidu/words.aspx", "", "kw=", UTF8,
     SELF, "", DECODE, "html",
     {"", "", "", "<td class=\"kw\"><a href=\"words.aspx?kw=", "</span></a></td>",
      {keep_after("><span >"), remove("<em>"), remove("</em>"), skip_empty}}},
};

static_assert(std::size(catalogue) == source_count);

constexpr bool rows_in_order() {
  for (int i = 0; i < source_count; ++i) {
    if (catalogue[i].order != i + 1 || catalogue[i].check_box != source_box(i + 1)) return false;
  }
  return true;
}
static_assert(rows_in_order(), "rows must follow the catalogue order and the form's box order");

Text joined(std::initializer_list<std::string_view> parts) {
  Text out;
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  out.reserve(size);
  for (std::string_view part : parts) out.append(part);
  return out;
}

}  // namespace

std::span<const SuggestionSource> source_catalogue() { return catalogue; }

const SuggestionSource& source_row(int order) {
  if (order < 1 || order > source_count) order = 1;
  return catalogue[order - 1];
}

const SuggestionSource* source_by_name(std::string_view name) {
  for (const SuggestionSource& source : catalogue) {
    if (source.name == name) return &source;
  }
  return nullptr;
}

const Text& source_label(const SuggestionSource& source) {
  static const std::array<Text, source_count> labels = [] {
    std::array<Text, source_count> out;
    for (int i = 0; i < source_count; ++i) out[i] = gbk(catalogue[i].label);
    return out;
  }();
  static const Text none;
  if (source.order < 1 || source.order > source_count) return none;
  return labels[source.order - 1];
}

SourceRequest build_source_request(const SuggestionSource& source, const Text& kw_utf8, const Text& kw_gbk) {
  SourceRequest request;
  request.method = source.method;
  const Text& keyword = source.keyword_form == KeywordForm::gbk ? kw_gbk : kw_utf8;
  if (source.method == HttpMethod::get) {
    request.url = joined({source.scheme, "://", source.request_host, source.path_prefix, keyword, source.path_suffix});
  } else {
    request.url = joined({source.scheme, "://", source.request_host, source.path_prefix});
    request.body = joined({source.body_prefix, kw_utf8});
  }
  request.referer = source.referer == RefererRule::request_url
                        ? request.url
                        : joined({source.scheme, "://", source.site_host, source.referer_path});
  return request;
}

Text decode_answer(const SuggestionSource& source, const Bytes& body) {
  if (source.decoding == AnswerDecoding::as_received) return bytes_as_text(body);
  return decode_bytes(body);  // drops zero characters: a Text holds none
}

void AttemptCounts::count(const HttpOutcome& outcome) {
  ++requests;
  switch (outcome.failure) {
    case HttpFailure::none:
      ++answered;
      break;
    case HttpFailure::no_connection:
      ++no_connection;
      break;
    case HttpFailure::timed_out:
      ++timed_out;
      break;
    case HttpFailure::too_large:
      ++too_large;
      break;
    case HttpFailure::aborted:
    case HttpFailure::other:
      ++other_failures;
      break;
  }
}

Text fetch_source_answer(const SuggestionSource& source, const Text& kw_utf8, const Text& kw_gbk,
                         HttpRequest& request, const std::atomic<bool>* abort, AttemptCounts* counts) {
  const SourceRequest exchange = build_source_request(source, kw_utf8, kw_gbk);
  const Text user_agent(suggestion_user_agent);
  Text answer;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    if (abort && abort->load(std::memory_order_relaxed)) return Text();
    request.open(exchange.method, exchange.url);
    request.set_referer(exchange.referer);
    request.set_user_agent(user_agent);
    if (exchange.method == HttpMethod::get) {
      request.send();
    } else {
      request.send(exchange.body);
    }
    if (counts) counts->count(request.last_outcome());
    answer = decode_answer(source, request.take_response_body());
    if (text_contains(answer, source.validity_marker)) break;
  }
  if (abort && abort->load(std::memory_order_relaxed)) return Text();
  return answer;
}

}  // namespace vennorick
