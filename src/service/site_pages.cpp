// The day page, the list of published days and the article search of the site.
#include "service/site_server.h"

namespace cv {

// These pages are not served by this build: their routes answer as an unknown URL.
void CCVServer::OnGoto(bool, bool) { SendNotFound(); }
void CCVServer::OnShow(bool) { SendNotFound(); }
void CCVServer::OnFind() { SendNotFound(); }

}  // namespace cv
