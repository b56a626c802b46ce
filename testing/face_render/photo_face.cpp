/*
 * Supplies the test photographs and turns one into a mesh: the picture is loaded, cropped to the
 * head, searched for landmarks, and lifted with the face the finder holds. Each step that fails
 * ends the chain with a null mesh and a reason in *error.
 */
#include "testing/face_render/photo_face.h"

#include "core/prefs/landmark_prefs.h"

namespace ovx_face_render {

const std::vector<PhotoFace>& photo_faces() {
    // Built on the first call and kept until the program ends, so the pointers find_photo_face
    // returns stay valid.
    static const std::vector<PhotoFace> faces{
        // The rest of the photograph holds a flag and a shuttle.
        {"astronaut", "/usr/lib/python3/dist-packages/skimage/data/astronaut.png", "python3-skimage",
         cv::Rect(110, 0, 240, 260)},
        // A sculpted face hangs on the wall to the right.
        {"jesper", "/usr/share/kphotoalbum/demo/jesper_2.jpg", "kphotoalbum (scripts/install-deps.sh takes the one file)",
         cv::Rect(190, 0, 420, 500)},
        {"denis", "/usr/share/doc/texlive-doc/latex/gzt/french/denis.png",
         "texlive-publishers-doc (scripts/install-deps.sh takes the one file)", cv::Rect(0, 0, 213, 269)},
    };
    return faces;
}

const PhotoFace* find_photo_face(const std::string& name) {
    for (const PhotoFace& f : photo_faces())
        if (f.name == name)
            return &f;
    return nullptr;
}

bool find_photo_landmarks(const cv::Mat& grey_head, const std::string& cascade,
                          ovx_landmarks::LandmarkTracker* finder) {
    std::string error;
    if (!finder->load(OVX_LANDMARK_DEFAULT_MODEL, cascade, &error))
        return false;
    reflector_model_type cap{};
    ovx_int_landmark_cap(&cap);
    finder->configure(grey_head.cols, grey_head.rows, 60.0, cap);
    // The blobs are required by the call but dropped here; callers read the landmarks from the
    // finder afterwards.
    blob_type blobs[3];
    return finder->process(grey_head.data, grey_head.cols, grey_head.rows, blobs);
}

std::unique_ptr<FaceMesh> make_photo_mesh(const PhotoFace& face, const std::string& cascade,
                                          std::string* error) {
    const cv::Mat photo = load_grey(face.path);
    if (photo.empty()) {
        *error = "cannot read " + face.path + " (" + face.package + ")";
        return nullptr;
    }
    // The intersection equals the box only when the box lies wholly on the photograph. A box 420
    // wide from column 190 needs at least 610 columns.
    if ((face.head & cv::Rect(0, 0, photo.cols, photo.rows)) != face.head) {
        *error = face.path + " is smaller than the head's box";
        return nullptr;
    }
    // The clone packs the rows together. The finder receives only a data pointer and a size, so a
    // plain view, which keeps the full photograph's row stride, would be read skewed.
    const cv::Mat head = photo(face.head).clone();
    auto finder = std::make_unique<ovx_landmarks::LandmarkTracker>();
    if (!find_photo_landmarks(head, cascade, finder.get())) {
        *error = "no landmarks on " + face.path + " (is " OVX_LANDMARK_PACKAGE " installed?)";
        return nullptr;
    }
    reflector_model_type cap{};
    ovx_int_landmark_cap(&cap);
    // The landmarks are in pixels of the crop, so the mesh must get the same crop, not the full
    // photograph.
    auto mesh = std::make_unique<FaceMesh>(head, finder->shape(), finder->face(),
                                           ovx_scene::point3{cap.hc[0], cap.hc[1], cap.hc[2]});
    if (mesh->empty()) {
        *error = "no mesh from the landmarks of " + face.path;
        return nullptr;
    }
    return mesh;
}

} // namespace ovx_face_render
