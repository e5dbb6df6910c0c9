// probe: one run vs fresh runs started at S-L; per frame compare mdb and main data.
#include "Mp3Frames.h"
#include <lame/lame.h>
#include <sndfile.h>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <string>
using namespace l3;
// Encodes interleaved stereo at a constant bitrate, in blocks of 8192 sample pairs. Each call has
// its own encoder, so no bit reservoir carries over between runs.
static std::vector<uint8_t> enc(const short* pcm, size_t frames, int rate, int kbps) {
  lame_t l = lame_init(); lame_set_num_channels(l,2); lame_set_in_samplerate(l,rate); lame_set_out_samplerate(l,rate);
  lame_set_VBR(l,vbr_off); lame_set_brate(l,kbps); lame_set_bWriteVbrTag(l,1); lame_init_params(l);
  std::vector<uint8_t> out; std::vector<uint8_t> buf(8192*5/4+7200);
  for (size_t at=0; at<frames; at+=8192){ int n=std::min<size_t>(8192,frames-at); int b=lame_encode_buffer_interleaved(l,(short*)pcm+at*2,n,buf.data(),buf.size()); out.insert(out.end(),buf.begin(),buf.begin()+b);}
  int b=lame_encode_flush(l,buf.data(),buf.size()); out.insert(out.end(),buf.begin(),buf.begin()+b); lame_close(l); return out;
}
int main(int argc,char**argv){
  SF_INFO info{}; SNDFILE*f=sf_open(argv[1],SFM_READ,&info); int kbps=atoi(argv[2]);
  std::vector<short> pcm(info.frames*2); sf_readf_short(f,pcm.data(),info.frames); sf_close(f);
  // Samples per channel in one frame: 1152 at MPEG-1 rates, 576 below. At 44100 Hz, S=10 starts
  // the fresh run at sample 11520.
  int spf = info.samplerate>=32000?1152:576;
  auto whole=enc(pcm.data(),info.frames,info.samplerate,kbps); auto W=splitFrames(whole.data(),whole.size());
  // With the VBR tag on, LAME's first frame is the tag's and holds no audio. Both runs drop it, so
  // that frame S+j here faces frame j of the fresh run.
  W.frames.erase(W.frames.begin());
  for (int k=3;k<argc;++k){ int S=atoi(argv[k]); // fresh start frame
    auto part=enc(pcm.data()+ (size_t)S*spf*2, std::min<size_t>(info.frames-(size_t)S*spf, 400*spf), info.samplerate,kbps);
    auto P=splitFrames(part.data(),part.size()); P.frames.erase(P.frames.begin());
    int firstSame=-1, firstByte=-1; int same=0,tot=0; std::string line;
    // The fresh run's last ten frames are left out: its input stops there, while the one run may
    // go on.
    for (size_t j=0;j+10<P.frames.size() && S+j<W.frames.size();++j){ auto&a=W.frames[S+j]; auto&b=P.frames[j];
      bool content = a.mainData==b.mainData && a.prefix.size()==b.prefix.size();
      // prefix differs in mdb bits: compare prefix past byte 4..5 loosely
      bool mdb = a.mainDataBegin==b.mainDataBegin;
      if(content&&firstSame<0) firstSame=j; if(content&&mdb&&firstByte<0) firstByte=j;
      // Counted from the first match on, so same below tot means the runs parted again.
      if (j>=firstSame && firstSame>=0){tot++; same+=content;}
      // '=' is same data and same mdb, 'c' same data only, '.' different data.
      if (j<130 && j%1==0) line += content ? (mdb?'=':'c') : '.';
    }
    printf("S=%d content-same-from=%d bytes-same-from=%d after: %d/%d\n %s\n",S,firstSame,firstByte,same,tot,line.c_str());
    int j = firstSame>=0?firstSame+5:0; printf("  mdb one=%d fresh=%d\n", W.frames[S+j].mainDataBegin, P.frames[j].mainDataBegin);
  }
}
