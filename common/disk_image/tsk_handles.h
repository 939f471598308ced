#pragma once
// The Sleuth Kit's handles, each closed by its own function when it goes, and the text of its last error.

#include <tsk/libtsk.h>

#include <memory>
#include <string>

namespace pexa::disk_image {

struct TskImageClose {
  void operator()(TSK_IMG_INFO* image) const { tsk_img_close(image); }
};
struct TskVolumeSystemClose {
  void operator()(TSK_VS_INFO* volumes) const { tsk_vs_close(volumes); }
};
struct TskFsClose {
  void operator()(TSK_FS_INFO* fs) const { tsk_fs_close(fs); }
};
struct TskFileClose {
  void operator()(TSK_FS_FILE* file) const { tsk_fs_file_close(file); }
};
struct TskDirClose {
  void operator()(TSK_FS_DIR* dir) const { tsk_fs_dir_close(dir); }
};

using TskImage = std::unique_ptr<TSK_IMG_INFO, TskImageClose>;
using TskVolumeSystem = std::unique_ptr<TSK_VS_INFO, TskVolumeSystemClose>;
using TskFs = std::unique_ptr<TSK_FS_INFO, TskFsClose>;
using TskFile = std::unique_ptr<TSK_FS_FILE, TskFileClose>;
using TskDir = std::unique_ptr<TSK_FS_DIR, TskDirClose>;

// The Sleuth Kit's last error on this thread, in one line (empty when it set none), and cleared.
std::string TakeTskError();

}  // namespace pexa::disk_image
