// OpenGL 4.5 core entry points, fetched by name through SDL once the
// display's context exists (display_open) and shared by everything that
// draws with that context. Called as gl::glName(...).
#pragma once

#include <GL/glcorearb.h>

// In fetch order.
#define NDS_GL_FUNCTIONS(X)                                              \
  X(PFNGLGETERRORPROC, glGetError)                                       \
  X(PFNGLGETSTRINGPROC, glGetString)                                     \
  X(PFNGLGETINTEGERVPROC, glGetIntegerv)                                 \
  X(PFNGLENABLEPROC, glEnable)                                           \
  X(PFNGLDISABLEPROC, glDisable)                                         \
  X(PFNGLVIEWPORTPROC, glViewport)                                       \
  X(PFNGLCLEARPROC, glClear)                                             \
  X(PFNGLCLEARCOLORPROC, glClearColor)                                   \
  X(PFNGLCLEARDEPTHPROC, glClearDepth)                                   \
  X(PFNGLDEPTHMASKPROC, glDepthMask)                                     \
  X(PFNGLDEPTHFUNCPROC, glDepthFunc)                                     \
  X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)                     \
  X(PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate)             \
  X(PFNGLBLENDFUNCSEPARATEIPROC, glBlendFuncSeparatei)                   \
  X(PFNGLBLENDEQUATIONSEPARATEIPROC, glBlendEquationSeparatei)           \
  X(PFNGLENABLEIPROC, glEnablei)                                         \
  X(PFNGLDISABLEIPROC, glDisablei)                                       \
  X(PFNGLCLEARNAMEDFRAMEBUFFERFVPROC, glClearNamedFramebufferfv)         \
  X(PFNGLCLEARNAMEDFRAMEBUFFERIVPROC, glClearNamedFramebufferiv)         \
  X(PFNGLSTENCILFUNCPROC, glStencilFunc)                                 \
  X(PFNGLSTENCILOPPROC, glStencilOp)                                     \
  X(PFNGLCOLORMASKIPROC, glColorMaski)                                   \
  X(PFNGLNAMEDFRAMEBUFFERDRAWBUFFERSPROC, glNamedFramebufferDrawBuffers) \
  X(PFNGLPROGRAMUNIFORM4UIPROC, glProgramUniform4ui)                     \
  X(PFNGLPOLYGONMODEPROC, glPolygonMode)                                 \
  X(PFNGLPIXELSTOREIPROC, glPixelStorei)                                 \
  X(PFNGLDRAWARRAYSPROC, glDrawArrays)                                   \
  X(PFNGLCREATESHADERPROC, glCreateShader)                               \
  X(PFNGLSHADERSOURCEPROC, glShaderSource)                               \
  X(PFNGLCOMPILESHADERPROC, glCompileShader)                             \
  X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                 \
  X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                       \
  X(PFNGLDELETESHADERPROC, glDeleteShader)                               \
  X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                             \
  X(PFNGLATTACHSHADERPROC, glAttachShader)                               \
  X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                 \
  X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                               \
  X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                     \
  X(PFNGLUSEPROGRAMPROC, glUseProgram)                                   \
  X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                   \
  X(PFNGLPROGRAMUNIFORM1IPROC, glProgramUniform1i)                       \
  X(PFNGLPROGRAMUNIFORM1UIPROC, glProgramUniform1ui)                     \
  X(PFNGLPROGRAMUNIFORM1UIVPROC, glProgramUniform1uiv)                   \
  X(PFNGLPROGRAMUNIFORM4FPROC, glProgramUniform4f)                       \
  X(PFNGLCREATEBUFFERSPROC, glCreateBuffers)                             \
  X(PFNGLNAMEDBUFFERDATAPROC, glNamedBufferData)                         \
  X(PFNGLNAMEDBUFFERSUBDATAPROC, glNamedBufferSubData)                   \
  X(PFNGLBINDBUFFERPROC, glBindBuffer)                                   \
  X(PFNGLCREATEVERTEXARRAYSPROC, glCreateVertexArrays)                   \
  X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                         \
  X(PFNGLVERTEXARRAYVERTEXBUFFERPROC, glVertexArrayVertexBuffer)         \
  X(PFNGLENABLEVERTEXARRAYATTRIBPROC, glEnableVertexArrayAttrib)         \
  X(PFNGLVERTEXARRAYATTRIBFORMATPROC, glVertexArrayAttribFormat)         \
  X(PFNGLVERTEXARRAYATTRIBIFORMATPROC, glVertexArrayAttribIFormat)       \
  X(PFNGLVERTEXARRAYATTRIBBINDINGPROC, glVertexArrayAttribBinding)       \
  X(PFNGLCREATETEXTURESPROC, glCreateTextures)                           \
  X(PFNGLTEXTURESTORAGE2DPROC, glTextureStorage2D)                       \
  X(PFNGLTEXTURESUBIMAGE2DPROC, glTextureSubImage2D)                     \
  X(PFNGLTEXTUREPARAMETERIPROC, glTextureParameteri)                     \
  X(PFNGLGENERATETEXTUREMIPMAPPROC, glGenerateTextureMipmap)             \
  X(PFNGLTEXTUREBUFFERPROC, glTextureBuffer)                             \
  X(PFNGLBINDTEXTUREUNITPROC, glBindTextureUnit)                         \
  X(PFNGLDELETETEXTURESPROC, glDeleteTextures)                           \
  X(PFNGLCREATEFRAMEBUFFERSPROC, glCreateFramebuffers)                   \
  X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                   \
  X(PFNGLNAMEDFRAMEBUFFERTEXTUREPROC, glNamedFramebufferTexture)         \
  X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                         \
  X(PFNGLCHECKNAMEDFRAMEBUFFERSTATUSPROC, glCheckNamedFramebufferStatus) \
  X(PFNGLREADPIXELSPROC, glReadPixels)                                   \
  X(PFNGLGETTEXTUREIMAGEPROC, glGetTextureImage)                         \
  X(PFNGLFINISHPROC, glFinish)

namespace gl {
// NDS_GL_FUNCTIONS applies whatever macro it is given to every pair in the list. With this one,
// X(PFNGLFINISHPROC, glFinish) turns into "extern PFNGLFINISHPROC glFinish;", a function pointer
// that looks like a function at the call site. These are declarations only, so one source file has
// to define the same names in this namespace, and expanding the same list there keeps the two in
// step.
#define NDS_GL_DECLARE(type, name) extern type name;
// The pointers live in namespace gl, which keeps them apart from functions of the same names that
// a GL library or header may declare globally. None may be called before the fetch has filled it
// in, since the call goes through the pointer's value. A new entry point needs just its pair in
// the list to be declared here.
NDS_GL_FUNCTIONS(NDS_GL_DECLARE)
#undef NDS_GL_DECLARE

// A w x h 2D texture of one level, filtered the same both ways and clamped
// at its edges.
inline GLuint new_texture(GLenum format, int w, int h, GLint filter) {
  // The caller owns the returned name and gives it back with glDeleteTextures. Nothing here keeps
  // a record of it.
  GLuint tex = 0;
  // Unlike glGenTextures, glCreateTextures makes the object with its target at once, so the calls
  // below address it by name. No texture unit is bound or changed, and code sharing the context
  // keeps its bindings.
  glCreateTextures(GL_TEXTURE_2D, 1, &tex);
  // This storage is immutable: size, format and the single level are fixed for the texture's life,
  // so a new size means a new texture. The format has to be a sized one such as GL_RGBA8, not
  // plain GL_RGBA, and w and h must be at least 1. The texels are undefined until something is
  // uploaded or drawn.
  glTextureStorage2D(tex, 1, format, w, h);
  // The default minifying filter is a mipmap one, so it is set explicitly for this single-level
  // texture. An integer format needs GL_NEAREST here, because with GL_LINEAR such a texture is
  // incomplete and cannot be sampled properly.
  glTextureParameteri(tex, GL_TEXTURE_MIN_FILTER, filter);
  // Magnification accepts GL_NEAREST and GL_LINEAR only. As the same value serves both calls, a
  // mipmap filter passed in would be valid above and raise GL_INVALID_ENUM here.
  glTextureParameteri(tex, GL_TEXTURE_MAG_FILTER, filter);
  // The default wrap is GL_REPEAT, with which linear filtering at the left edge would mix in
  // texels from the right edge. Clamping repeats the border texel instead, also for coordinates
  // outside 0..1.
  glTextureParameteri(tex, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTextureParameteri(tex, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // GL reports a refused format, size or filter through glGetError, not through this value.
  return tex;
}
}  // namespace gl
