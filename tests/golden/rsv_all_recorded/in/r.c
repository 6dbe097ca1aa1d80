/* Keywords, many in mixed case, then the plain word keep on the last line. */
aSm Auto
bREAK
cHAR cDecl CONST continuE Case
Double dO defaulT
eXTERN Else enuM
Float fOR fAr
goTo
iNT If interRupt
Long
NEAr
PaScAl
rETURN Register
struct SHORT Static sizeOf SWitch signeD
TypeDef
UNION unsigned
Void voLATILE
wHILE
keep
