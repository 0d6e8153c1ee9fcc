// The shipped templates (index head, body and footer, article header) installed in a
// data folder, and the settings pointing at those index templates for one test; the
// settings are put back when the object goes.
#pragma once
#include <string>

#include "export/default_templates.h"
#include "store/registry_settings.h"

namespace cv::test {

class ShippedTemplates {
 public:
  explicit ShippedTemplates(const std::string& folder)
      : installed_(InstallDefaultTemplates(folder).empty()),
        saved_{g_Settings.templateHead, g_Settings.templateBody, g_Settings.templateFoot} {
    g_Settings.templateHead = folder + "head.html";
    g_Settings.templateBody = folder + "body.html";
    g_Settings.templateFoot = folder + "footer.html";
  }
  ~ShippedTemplates() {
    g_Settings.templateHead = saved_[0];
    g_Settings.templateBody = saved_[1];
    g_Settings.templateFoot = saved_[2];
  }
  ShippedTemplates(const ShippedTemplates&) = delete;
  ShippedTemplates& operator=(const ShippedTemplates&) = delete;
  bool Installed() const { return installed_; }

 private:
  bool installed_;
  std::string saved_[3];
};

}  // namespace cv::test
