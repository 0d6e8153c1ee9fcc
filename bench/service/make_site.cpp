// Builds the web root the service benchmark serves: three static files (2 KB,
// 100 KB, 2 MB) and an archive of published days (the last DAYS days up to today,
// ARTICLES article pages of SIZE bytes each, with the ten header comments the main
// program writes). The text is made from a fixed seed, so every run searches the same
// archive: "governo" is in every page, "zanzibar" in about one page in a thousand,
// "roma" as a whole word in one page in fifty and inside "romano" in many more.
//
//   service_bench_site ROOT DAYS ARTICLES SIZE
//   service_bench_site --free-port      (prints a loopback port the system just gave out)
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "mail/published_page.h"

namespace {

constexpr unsigned kSeed = 26;

int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return -1;
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  ::close(fd);
  return ntohs(sa.sin_port);
}

bool WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

class Text {
 public:
  Text() : rng_(kSeed) {
    const char* syllables[] = {"ra", "mi", "to", "ne", "la", "pe", "co", "stu", "di", "ver", "ga", "lo",
                               "pri", "ma", "se", "con", "tre", "vi", "sa", "no", "ri", "te", "fu", "bo"};
    std::uniform_int_distribution<int> count(1, 4), pick(0, static_cast<int>(std::size(syllables)) - 1);
    for (int i = 0; i < 4000; ++i) {
      std::string word;
      for (int n = count(rng_); n > 0; --n) word += syllables[pick(rng_)];
      words_.push_back(word);
    }
    for (const char* w : {"romano", "romanzo", "romani"}) words_.push_back(w);
  }
  std::string Words(int n) {
    std::uniform_int_distribution<size_t> pick(0, words_.size() - 1);
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? " " : "") + words_[pick(rng_)];
    return out;
  }
  // An article body of about `size` bytes with tags, entities and the marked words.
  std::string Body(size_t size, bool rare, bool roma) {
    std::uniform_int_distribution<int> style(0, 9);
    std::string out = "<html><head><title>" + Words(6) + "</title></head><body>\r\n";
    bool placedRare = !rare, placedRoma = !roma;
    while (out.size() < size) {
      out += "<p>" + Words(20) + " governo " + Words(25);
      switch (style(rng_)) {
        case 0: out += " <b>" + Words(3) + "</b>"; break;
        case 1: out += " perch&eacute; citt&agrave;"; break;
        case 2: out += "<br>" + Words(4); break;
        default: break;
      }
      if (!placedRare && out.size() > size / 2) {
        out += " zanzibar";
        placedRare = true;
      }
      if (!placedRoma && out.size() > size / 3) {
        out += " roma.";
        placedRoma = true;
      }
      out += "</p>\r\n";
    }
    return out + "</body></html>\r\n";
  }
  std::mt19937& Rng() { return rng_; }

 private:
  std::mt19937 rng_;
  std::vector<std::string> words_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--free-port") {
    std::printf("%d\n", FreePort());
    return 0;
  }
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s ROOT DAYS ARTICLES SIZE | --free-port\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const int days = std::atoi(argv[2]), articles = std::atoi(argv[3]);
  const size_t size = static_cast<size_t>(std::atol(argv[4]));
  std::filesystem::create_directories(root / "Articles");
  std::printf("seed %u\n", kSeed);

  Text text;
  for (const auto& [name, bytes] : {std::pair{"s2k.htm", 2048}, {"s100k.htm", 100 * 1024}, {"s2m.htm", 2 << 20}}) {
    std::string file = text.Body(static_cast<size_t>(bytes), false, false);
    file.resize(static_cast<size_t>(bytes), ' ');
    if (!WriteFile(root / name, file)) return 1;
  }

  const char* reviews[] = {"Politica", "Economia", "Esteri", "Cronaca", "Cultura"};
  const char* papers[] = {"La Stampa", "Corriere della Sera", "Il Sole 24 Ore", "Herald Tribune"};
  std::uniform_int_distribution<int> thousand(0, 999);
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  for (int d = days - 1; d >= 0; --d) {
    const int64_t day = cv::LocalMidnight(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday - d);
    std::tm tm{};
    const std::time_t t = static_cast<std::time_t>(day);
    localtime_r(&t, &tm);
    const std::string folder = cv::DayFolderName(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    std::filesystem::create_directories(root / "Articles" / folder);
    for (int a = 1; a <= articles; ++a) {
      cv::PublishedArticle article;
      article.title = text.Words(7);
      article.paper = papers[a % std::size(papers)];
      article.url = "http://www.example.it/" + folder + "/" + std::to_string(a) + ".html";
      article.query = reviews[(a - 1) * std::size(reviews) / static_cast<size_t>(articles)];
      article.category = "2;" + text.Words(1);
      article.abstract = text.Words(25);
      article.articleDate = day;
      const std::string page = cv::PublishedArticleHeader(article) +
                               text.Body(size, thousand(text.Rng()) == 0, a % 50 == 0);
      const std::string name = cv::ArticlePageName(a, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
      if (!WriteFile(root / "Articles" / folder / name, page)) return 1;
    }
  }
  return 0;
}
