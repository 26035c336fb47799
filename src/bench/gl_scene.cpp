/*
 * Fixed-function GL helpers for the torus scene. InitSceneState runs once per new context.
 * LoadTexture has to come before BuildTorusList, because the list records the bind of the texture
 * name it is given. DrawTorusFrame replays the list each frame. The list name from BuildTorusList
 * is freed with DeleteTorusList, or it goes when its context is destroyed. The string queries give
 * empty text when GL returns none.
 */
#include "bench/gl_scene.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include "bench/torus.h"

namespace lumbrix {

void InitSceneState() {
  glClearColor(0.15f, 0.15f, 0.15f, 0.15f);
  glShadeModel(GL_SMOOTH);
  glClearDepth(1.0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glEnable(GL_LIGHTING);
  const GLfloat lightPosition[4] = {0.0f, 0.0f, 0.0f, 1.0f};  // at the eye: model-view is still identity
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
  glEnable(GL_LIGHT0);
  const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, white);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 45.0f);
  glEnable(GL_TEXTURE_2D);
  glTexGenf(GL_S, GL_TEXTURE_GEN_MODE, 9218.0f);  // GL_SPHERE_MAP
  glTexGenf(GL_T, GL_TEXTURE_GEN_MODE, 9218.0f);
  glEnable(GL_TEXTURE_GEN_S);
  glEnable(GL_TEXTURE_GEN_T);
}

void SetProjection(int width, int height) {
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // A zero height falls back to an aspect of 1 so there is no division by zero; the depth range of
  // 1 to 500 encloses the torus placed at z = -17.
  gluPerspective(45.0, height != 0 ? static_cast<double>(width) / height : 1.0, 1.0, 500.0);
  glMatrixMode(GL_MODELVIEW);
}

bool LoadTexture(const std::string& fileName, unsigned& texture, LoaderMessages& messages) {
  const auto image = LoadTexturePixels(fileName, messages);
  if (!image) return false;
  GLuint name = 0;
  glGenTextures(1, &name);
  // The name is handed out before the upload; on a failed load `texture` is left as it was.
  texture = name;
  glBindTexture(GL_TEXTURE_2D, name);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  // Three components of RGB bytes; GLU builds every mipmap level from this one image.
  gluBuild2DMipmaps(GL_TEXTURE_2D, 3, image->width, image->height, GL_RGB, GL_UNSIGNED_BYTE, image->pixels.data());
  return true;
}

unsigned BuildTorusList(int sides, int rings, float minorRadius, float majorRadius, unsigned texture) {
  const GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  // The bind is compiled into the list, so each glCallList draws with this texture whatever is
  // bound at that moment.
  glBindTexture(GL_TEXTURE_2D, texture);
  TorusGenerator generator(sides, rings, minorRadius, majorRadius);
  std::vector<TorusVertex> polygon;
  // A negative side count reserves for zero sides; 2 (sides + 1) is the size of one polygon strip.
  polygon.reserve(2 * (static_cast<std::size_t>(sides > 0 ? sides : 0) + 1));
  while (generator.NextPolygon(polygon)) {
    glBegin(GL_POLYGON);
    for (const TorusVertex& v : polygon) {
      glNormal3f(v.nx, v.ny, v.nz);
      glVertex3f(v.x, v.y, v.z);
    }
    glEnd();
  }
  glEndList();
  return list;
}

void DrawTorusFrame(unsigned list, std::uint32_t rotationTicks) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // The model-view is reset each frame, so the rotation is absolute and does not build up: 2900
  // ticks always give 100 degrees.
  glLoadIdentity();
  glTranslatef(0.0f, 0.0f, -17.0f);
  // glRotatef normalises the (-2, 3, 5) axis itself.
  glRotatef(static_cast<float>(static_cast<double>(rotationTicks) / 29.0), -2.0f, 3.0f, 5.0f);
  glCallList(list);
}

void DeleteTorusList(unsigned list) {
  // Name 0 means no list was built, so nothing is freed.
  if (list != 0) glDeleteLists(list, 1);
}

namespace {
std::string GlString(GLenum name) {
  const auto* text = reinterpret_cast<const char*>(glGetString(name));
  // glGetString gives null, for example when no context is current; that becomes an empty string.
  return text ? text : "";
}
}  // namespace

std::string GlRenderer() { return GlString(GL_RENDERER); }
std::string GlVersion() { return GlString(GL_VERSION); }

}  // namespace lumbrix
