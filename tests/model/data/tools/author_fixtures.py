# Authors the .edg fixtures from the format description (one-off tool, not part of the build).
import sys
E = '\r\n'
def block(seq, x, y, idx, btype, io, fo, to, num, sc, pred, slot):
    return '>%2d= %3d %3d %3d=%s %3d %3d %3d %3d %3d %3d %3d' % (seq, x, y, idx, '%4d' % btype, io, fo, to, num, sc, pred, slot)
def ipara(vals):
    out=[]; cur=' I_para'
    for k,v in enumerate(vals):
        cur += ':%4d ' % v
        if (k+1)%15==0: out.append(cur+';'); cur=' I_para'
    out.append(cur+';'); return out
def fpara(vals):
    out=[]; cur=' F_para'
    for k,v in enumerate(vals):
        cur += ':%6f ' % v
        if (k+1)%12==0: out.append(cur+';'); cur=' F_para'
    out.append(cur+';'); return out
def trends(mod):
    L=[]
    colours=[255,65280,16711680,16711935,16776960,32512,127]
    for i in range(20):
        h=[i+1,2,3000,0,1,1,2,0,1]; title='Trend_%d'%(i+1)
        if i in mod: h,title=mod[i]
        L.append('Trend%02d.a00: %s t=%s' % (i,' '.join(map(str,h)),title))
        for c in range(7):
            lo,hi=(0.0,100.0) if not (i==2 and c==0) else (-50.0,250.5)
            L.append('Trend%02d.b%02d: %d %d %f %f t=%s' % (i,c,1,colours[c],lo,hi,'Analogue %d'%(c+1) if not (i==2 and c==0) else 'Temp \xb0C'))
        for c in range(12):
            L.append('Trend%02d.c%02d: %d %d t=%s' % (i,c,0 if (i==2 and c==11) else 1,0,'Digital %d'%(c+1)))
    return L

def emit(path, lines):
    with open(path,'wb') as f:
        f.write((E.join(lines)+E).encode('latin-1'))

def n03():
    L=['version_a:7.0.0 31.01.2019 BVn=3',
       'Ger\xe4t ZM84 211 2018x po=1 rel=1 m1=2 m2=-1 sb=1 sc=8 gg=6','co=1',
       'ger\xe4te_einstellung = 2 1 1 17 0 0 1 5 1',
       'ethernet = 1 0 10 0 0 5 255 255 0 0 10 0 0 254','lhn = plant-7 press',
       'CANdata = 5 6','seite 1188 840 0.500000',
       'Proj_nam:Line 7 mixer','Proj_ver:2.1a','Proj_upd:03-MAI-2019 14:02:11','Proj_bna:M. Kr\xe4mer']
    zt={0:'Mixer control',1:'Hall 3 \x80 line',2:'Plant 7',3:'',5:'Sheet A',6:'=PLC1',7:'+CAB2',8:'4711-08'}
    for i in range(23):
        if i in (4,9): continue
        L.append('ZE%d=%s' % (i, zt.get(i,'Text %d'%(i+1))))
    L+=['TXT=120 36 Dosing section','TXT=600 400   ','TXT=-12 7 Gr\xfc\xdfe \x80 and more words']
    # (seq, x, y, idx, type, num, sc, pred, slot, ints, floats, texts)
    B=[(0,36,480,95,100,3,11,0,-2,[],[],['Trend boiler']),
       (1,36,48,105,110,61,11,0,-2,[1,0,2,-1,5],[0.0,100.0,1.5,-3.25,0.0,20.0,4.0,0.0,1000.0],['TI 101']),
       (2,600,36,119,124,97,0,0,-2,[],[],['Info %d'%k for k in range(1,12)]+['0123456789ABCDEF']),
       (3,240,48,0,1,100,21,0,-2,[],[2.0,-0.5],['ABSV']),
       (4,240,300,15,17,105,22,100,-2,list(range(13)),[k*0.25 for k in range(12)],['QM_AI']),
       (5,480,48,87,91,110,41,0,0,[k-3 for k in range(15)],[k*1.5 for k in range(61)],['Boiler','TIC 1']),
       (6,480,600,86,90,111,41,110,1,[1]*14,[2.5]*31,['CONTR','']),
       (7,120,240,57,61,130,11,0,-2,[],[],['NOT']),
       (8,240,240,56,60,131,11,130,-2,[],[],['AND']),
       (9,360,240,66,70,140,11,0,-2,[0,0,10,0,30,1],[],['TIME2']),
       (10,480,360,140,180,150,11,0,-2,[k*7-20 for k in range(34)],[],['Page 1','op']),
       (11,720,48,125,130,2000,0,0,-2,[],[],['Disp 1']),
       (12,360,48,127,132,2300,0,0,-2,[],[],['Flow_1']),
       (13,300,600,129,134,2301,0,0,-2,[13],[],[]),
       (14,360,360,128,133,2400,0,0,-2,[],[],['Alarm']),
       (15,240,420,130,135,2401,0,0,-2,[0],[],[])]
    R={5:(1,55.5),6:(0,100.0)}
    io=fo=to=0
    for b in B:
        seq,x,y,idx,t,num,sc,pred,slot,ints,floats,texts=b
        L.append(block(seq,x,y,idx,t,io,fo,to,num,sc,pred,slot))
        L+=ipara(ints); L+=fpara(floats)
        L+=[' T_para:'+s for s in texts]
        if slot>=0: L.append(' R_para: %d %6f' % R[seq])
        io+=len(ints); fo+=len(floats); to+=len(texts)
    L.append(' Verdrahtungs Liste')
    C=[(1,7,3,8,None),(3,7,12,7,None),(13,7,6,27,None),(1,8,7,8,None),(7,7,8,9,None),(8,7,14,7,None),
       (15,7,9,10,None),(5,7,11,7,(3,484,60,700,60,0,0,0)),(3,7,0,7,None),(9,7,10,11,None)]
    for k,(a,pa,b,pb,route) in enumerate(C):
        l='V%2d= %3d %3d  %3d %3d' % (k,a,pa,b,pb)
        l+= (' %3d %3d %3d %3d %3d %3d %3d %3d' % route) if route else ' 0'
        L.append(l)
    L+=trends({2:([3,5,6000,1,0,7,0,1,0],'Trend boiler')})
    L+=['X'+'='*41,'!Mixing line 7','!','!Second paragraph with \x80 and \xe4']
    emit(sys.argv[1]+'/full_n03.edg',L)

def xline(major, path, numbers):
    # Fake X07 server: 1 AINP(idx0: ints2 floats3 texts1; ao1 do1), 20 MATH(idx2: ints2 floats1; ao1 ai2),
    # fixed 130..135 at 6..11.
    L=['version_a:%s 31.01.2019 BV=7' % major,
       'Ger\xe4t 5316 975 21xx1 po=0 rel=1 m1=2 m2=1 so=0 gg=1',
       'ger\xe4te_einstellung = 3 0 0 1 0 0 0 0 0',
       'ethernet = 0 0 192 168 0 100 255 255 255 0 192 168 0 1','lhn = ZM84-2 xx-yy-zz',
       'CANdata = 1 1','seite 0 0 1.000000',
       'Proj_nam:','Proj_ver:','Proj_upd:??','Proj_bna:']
    for i in range(23):
        if i in (4,9): continue
        L.append('ZE%d=Text %d' % (i,i+1))
    B=[(0,36,36,0,1,numbers[0],[1,2],[0.5,1.0,2.0],['AI 1']),
       (1,200,36,2,20,numbers[1],[3,4],[7.0],[]),
       (2,400,36,6,130,numbers[2],[],[],['Out']),
       (3,400,200,8,132,numbers[3],[],[],['Net_A']),
       (4,36,200,10,134,numbers[4],[4],[],[])]
    io=fo=to=0
    for seq,x,y,idx,t,num,ints,floats,texts in B:
        L.append(block(seq,x,y,idx,t,io,fo,to,num,0,0,-2))
        L+=ipara(ints); L+=fpara(floats); L+=[' T_para:'+s for s in texts]
        io+=len(ints); fo+=len(floats); to+=len(texts)
    L.append(' Verdrahtungs Liste')
    L+=['V 0=   0   7    1   8 0','V 1=   1   7    2   7 0','V 2=   4   7    3   7 0']
    L+=['X'+'='*41]
    emit(path,L)

def fline(path):
    # Fake F02: same types as X below version 8.
    L=['version_a:7.1.12 31.01.2019 BVf=2',
       'Ger\xe4t ZM84 104 210x0 po=0 rel=1 m1=2 m2=1 so=0 gg=3',
       'ger\xe4te_einstellung = 3 0 2 99 0 0 0 0 0',
       'ethernet = 0 0 192 168 0 100 255 255 255 0 192 168 0 1','lhn = ZM84-2 xx-yy-zz',
       'CANdata = 1 1','seite 0 0 1.000000',
       'Proj_nam:F line','Proj_ver:','Proj_upd:??','Proj_bna:']
    for i in range(23):
        if i in (4,9): continue
        L.append('ZE%d=Text %d' % (i,i+1))
    L.append(block(0,36,36,0,1,0,0,0,10,11,0,-2))
    L+=ipara([5,6]); L+=fpara([1.0,2.0,3.0]); L.append(' T_para:AI')
    L.append(' Verdrahtungs Liste')
    L+=['X'+'='*41,'!F line']
    emit(path,L)

n03()
xline('6.3.1', sys.argv[1]+'/old_x07.edg', [10, 150, 550, 650, 651])
xline('7.0.0', sys.argv[1]+'/old_x07.expected.edg', [10, 150, 2050, 2350, 2351])
fline(sys.argv[1]+'/line_f02.edg')
