/*
 * Builds a fixed panel of image-drawn controls and ties them to the processor's parameters. The
 * constructor loads the artwork and typeface, adds the children from bottom to top, then creates
 * the attachments, which from there on carry values both ways between controls and parameters.
 * Panic has an extra path back: when its button goes dark, a callback sets the parameter to 0. The
 * controls are raw pointers owned through the child list, so the destructor releases the
 * attachments before it deletes the children. Scaling is left to the framework's transform, and
 * positions here stay in unscaled pixels.
 */
#include "editor/ZelComponent.h"

#include "core/Identity.h"
#include "core/ZelCore.h"
#include "editor/EditorResources.h"
#include "editor/FilmStripKnob.h"
#include "editor/ImageSlider.h"
#include "editor/ImageToggleButton.h"
#include "editor/PeakLed.h"
#include "editor/ProgramSelector.h"
#include "editor/ProgramSelectorLayout.h"
#include "editor/SupportLink.h"
#include "editor/ZelSplashScreen.h"
#include "editor/ZelTextButtonComponent.h"

#include <array>

namespace {

// One of the embedded images at 1x, 2x and 3x: the arrays named name_png, name_2x_png, name_3x_png.
#define MURMEX_EMBEDDED_ARTWORK(name)                                                                       \
    murmex::editor::Artwork::fromMemory(name##_png, name##_pngSize, name##_2x_png, name##_2x_pngSize,       \
                                        name##_3x_png, name##_3x_pngSize)

constexpr const char* kSupportCaption = "Support ZEL";
constexpr juce::uint32 kTextColour = 0xff646464;
constexpr juce::uint32 kSideChainColour = 0xff776666;
constexpr juce::uint32 kUnderBackgroundColour = 0xffe6e6e6;

// Left edges of the band faders, paired by index with paramBands. The gaps vary from 21 to 25
// pixels, so no single step would give these positions.
constexpr std::array<int, 11> kBandSliderX { 327, 352, 377, 401, 424, 445, 468, 491, 513, 534, 555 };

// The parameters the editor binds, by kind of control, in the order the attachments are made (the
// controls to bind them to are listed in the same order in the constructor); with the band faders
// (paramBands) and the two it shows nothing of, every row of the parameter table is named here
// exactly once.
constexpr std::array kSliderParameters {
    paramVolume,          paramHarmonics,      paramOctTranspose, paramPortamento, paramTune,
    paramEnvelopeRelease, paramEsserIntensity, paramPulseTune,    paramSawTune,    paramPulseFineTune,
    paramSawFineTune,     paramNoiseVolume,    paramPulseVolume,  paramSawVolume,  paramSubOscVolume,
};
constexpr std::array kButtonParameters {
    paramPanic, paramInputMode, paramChorus, paramPolyMode, paramOscSync, paramSideChain,
};
// Kept in the stored state only; nothing on the panel stands for them.
constexpr std::array<const char*, 2> kParametersNotShown { paramUnkown, "subOscOctave" };

static_assert(murmex::namesEveryParameterOnce(murmex::parameterIndicesOf(kSliderParameters, kButtonParameters,
                                                                         paramBands, kParametersNotShown)),
              "the editor's bindings do not name every parameter of the table exactly once");
// The constructor uses one index for the positions, the faders and paramBands, so unequal lengths
// would read past the end of a list or leave a band unbound.
static_assert(paramBands.size() == kBandSliderX.size(), "a band parameter without its fader");

} // namespace

// core.params is dereferenced while the bindings are made, so the processor must have its
// parameters before it creates an editor.
ZelComponent::ZelComponent(ZelCore& processor) : juce::AudioProcessorEditor(processor), core(processor)
{
    background = backgroundArtwork();
    const auto knobStrip = MURMEX_EMBEDDED_ARTWORK(resource_ZelComponent_bmp00129);
    const auto inputModeButton = MURMEX_EMBEDDED_ARTWORK(resource_ZelComponent_bmp00130);
    const auto sliderThumb = MURMEX_EMBEDDED_ARTWORK(resource_ZelComponent_bmp00131);
    const auto ledImage = MURMEX_EMBEDDED_ARTWORK(resource_ZelComponent_bmp00132);
    const auto rangeKnobStrip = MURMEX_EMBEDDED_ARTWORK(resource_ZelComponent_bmp00133);
    const auto toggleButton = MURMEX_EMBEDDED_ARTWORK(resource_ZelComponent_bmp00134);
    const auto aboutImage = MURMEX_EMBEDDED_ARTWORK(resource_ZelComponent_bmp00135);
    const auto programStepButtons = MURMEX_EMBEDDED_ARTWORK(resource_ZelComponent_bmp00136);

    // With false the stream reads the embedded bytes in place instead of copying them. They are
    // needed only while the typeface is built from the stream on the next line.
    juce::MemoryInputStream typefaceStream(temp1, static_cast<size_t>(temp1Size), false);
    typeface = new juce::CustomTypeface(typefaceStream);
    editorFont = juce::Font(typeface).withHeight(13.0f).withHorizontalScale(0.7f).withExtraKerningFactor(0.0f)
                     .withStyle(juce::Font::plain);

    // Children in this order, bottom to top.
    auto* oscSync = addNormalButton(*this, 211, 50, toggleButton, false);
    auto* polyMode = addNormalButton(*this, 211, 89, toggleButton, false);
    panicButton = addNormalButton(*this, 628, 185, toggleButton, true);
    auto* inputMode = addNormalButton(*this, 628, 15, inputModeButton, false);
    auto* chorus = addNormalButton(*this, 628, 91, toggleButton, false);
    auto* volume = addNormalKnob(*this, 551, 183, knobStrip, 61);
    auto* harmonics = addNormalKnob(*this, 509, 183, knobStrip, 61);
    auto* envelopeRelease = addNormalKnob(*this, 462, 183, knobStrip, 61);
    auto* portamento = addNormalKnob(*this, 173, 183, knobStrip, 61);
    auto* tune = addNormalKnob(*this, 210, 183, knobStrip, 61);
    auto* octTranspose = addNormalKnob(*this, 210, 147, rangeKnobStrip, 4);
    auto* pulseVolume = addSlider(*this, 102, sliderThumb);
    auto* sawVolume = addSlider(*this, 126, sliderThumb);
    auto* subOscVolume = addSlider(*this, 151, sliderThumb);
    auto* noiseVolume = addSlider(*this, 174, sliderThumb);
    auto* esserIntensity = addNormalKnob(*this, 412, 183, knobStrip, 61);
    auto* pulseTune = addNormalKnob(*this, 100, 183, knobStrip, 61);
    auto* sawTune = addNormalKnob(*this, 137, 183, knobStrip, 61);
    auto* pulseFineTune = addNormalKnob(*this, 100, 147, knobStrip, 61);
    auto* sawFineTune = addNormalKnob(*this, 137, 147, knobStrip, 61);
    std::array<ImageSlider*, 11> bands {};
    for (size_t i = 0; i < bands.size(); ++i) bands[i] = addSlider(*this, kBandSliderX[i], sliderThumb);

    auto* sideChain = new ZelTextButtonComponent(juce::Colour(kSideChainColour), false);
    sideChain->setButtonText("SC");
    sideChain->setBounds(622, 130, 37, 25);
    sideChain->setVisible(true);
    addAndMakeVisible(sideChain);

    clipLed = new PeakLed(ledImage, &core);
    clipLed->setBounds(634, 155, clipLed->getFrameWidth(), clipLed->getFrameHeight());
    addAndMakeVisible(clipLed);

    auto* version = new juce::Label("Version Info", murmex::identity::kVersion);
    version->setFont(editorFont);
    version->setBounds(5, 190, 100, 20);
    version->setColour(juce::Label::textColourId, juce::Colour(kTextColour));
    addAndMakeVisible(version);

    // The address is worked out once, while the window is being built, so a guide installed or
    // removed later takes effect only in a newly created editor.
    auto* support = new juce::HyperlinkButton(kSupportCaption, murmex::supportlink::supportAddress(MURMEX_SUPPORT_URL));
    support->setFont(editorFont, false, juce::Justification::bottomLeft);
    support->setBounds(308, 201, 100, 20);
    support->setColour(juce::HyperlinkButton::textColourId, juce::Colour(kTextColour));
    addAndMakeVisible(support);

    // Under the logo, on the plate the background prints for it; below the about overlay, which
    // lets presses on it through while collapsed.
    programSelector = new ProgramSelector(core, editorFont, programStepButtons);
    const auto& selectorBox = murmex::programselector::kBounds;
    programSelector->setBounds(selectorBox.x, selectorBox.y, selectorBox.width, selectorBox.height);
    addAndMakeVisible(programSelector);

    // Added last, so it lies above every other child. Its 80-pixel strip spans the selector, which
    // runs from x = 4 to 4 + 72 = 76.
    splash = new ZelSplashScreen(aboutImage, 0, 0, kSplashStripWidth, background.getHeight());
    splash->setCurrentBounds();
    // getBounds returns a snapshot, so the selector must be placed before this call, and moving it
    // afterwards would not move the pass-through area.
    splash->setPassThroughArea(programSelector->getBounds());
    addAndMakeVisible(splash);

    // Bindings. Each attachment sets its control from the parameter's current value when created.
    auto& state = core.params->getValueTreeState();
    // Entry i is bound to kSliderParameters[i], so both lists must keep the same order. The
    // assertion below compares only their lengths: two swapped entries would still build, and each
    // knob would then drive the other's parameter.
    juce::Slider* const sliders[] = {
        volume,          harmonics,      octTranspose, portamento,    tune,
        envelopeRelease, esserIntensity, pulseTune,    sawTune,       pulseFineTune,
        sawFineTune,     noiseVolume,    pulseVolume,  sawVolume,     subOscVolume,
    };
    static_assert(sizeof(sliders) / sizeof(sliders[0]) == kSliderParameters.size(), "a slider parameter without its control");
    for (size_t i = 0; i < kSliderParameters.size(); ++i)
        sliderAttachments.push_back(std::make_unique<SliderAttachment>(state, kSliderParameters[i], *sliders[i]));
    // bands[i] already stands at kBandSliderX[i], so the same index joins position, fader and
    // parameter. With the 15 sliders above, this makes 26 slider attachments.
    for (size_t i = 0; i < bands.size(); ++i)
        sliderAttachments.push_back(std::make_unique<SliderAttachment>(state, paramBands[i], *bands[i]));

    // Paired by position with kButtonParameters in the same way: panicButton with paramPanic
    // first, sideChain with paramSideChain last.
    juce::Button* const buttons[] = { panicButton, inputMode, chorus, polyMode, oscSync, sideChain };
    static_assert(sizeof(buttons) / sizeof(buttons[0]) == kButtonParameters.size(), "a button parameter without its control");
    for (size_t i = 0; i < kButtonParameters.size(); ++i)
        buttonAttachments.push_back(std::make_unique<ButtonAttachment>(state, kButtonParameters[i], *buttons[i]));

    // Each panic click must silence the notes, so the parameter is a trigger: when the button goes
    // dark it returns to 0, and the next click changes it again. (The engine acts on every change.)
    panicButton->onMomentaryEnd = [this] { returnPanicToZero(); };

    // The framework expects an editor to have its size by the time its constructor ends. The size
    // comes from the background, so a different panel image changes the window too.
    setSize(background.getWidth(), background.getHeight());
}

ZelComponent::~ZelComponent()
{
    // An attachment unregisters itself from its control when destroyed, so the control must still
    // exist. Left to ordinary member destruction, this would happen after the body of this
    // destructor, when the children are already gone.
    for (auto& attachment : sliderAttachments) attachment.reset();
    for (auto& attachment : buttonAttachments) attachment.reset();
    // Deletes whatever is in the child list, so a component held by value or by a smart pointer
    // must not be a child here, or it would be deleted twice. The tooltip window is a member but
    // has no parent, so it is not affected.
    deleteAllChildren(); // last added first
}

void ZelComponent::paint(juce::Graphics& g)
{
    // An opaque base colour, which shows through wherever the background image is transparent.
    g.fillAll(juce::Colour(kUnderBackgroundColour));
    const auto whole = juce::Rectangle<int>(background.getWidth(), background.getHeight());
    background.draw(g, whole, whole);
}

murmex::editor::Artwork ZelComponent::backgroundArtwork()
{
    return MURMEX_EMBEDDED_ARTWORK(resource_ZelComponent_bmp00128);
}

void ZelComponent::setScaleFactor(float newScale)
{
    // Rejected before anything is stored, so getEditorScale and the transform in use keep
    // agreeing.
    if (!isSupportedScale(newScale)) return;
    scale = newScale;
    // The framework's own: a scale transform on the window, which the frame's container (or the
    // host's own window, for VST3 and LV2) sizes itself to; the layout keeps its editor pixels.
    juce::AudioProcessorEditor::setScaleFactor(newScale);
}

void ZelComponent::returnPanicToZero()
{
    auto* panic = core.params->byId(paramPanic);
    // getValue is normalised to 0..1, so below 0.5 panic is already off and the host is sent
    // nothing. After a click the value is 1; the reset takes it to 0, which makes the next click a
    // change again.
    if (panic == nullptr || panic->getValue() < 0.5f) return;
    // The gesture calls bracket the change so that a host recording automation sees one complete
    // edit. Each begin needs its matching end, so no return may come between them.
    panic->beginChangeGesture();
    panic->setValueNotifyingHost(0.0f);
    panic->endChangeGesture();
}

ImageToggleButton* ZelComponent::addNormalButton(juce::Component& parent, int x, int y,
                                                 const murmex::editor::Artwork& twoFrames, bool momentary)
{
    auto* button = new ImageToggleButton(twoFrames, momentary);
    // A click has to flip the toggle state, because that state is what the button attachment
    // passes to the parameter. Momentary buttons need this as well.
    button->setClickingTogglesState(true);
    parent.addAndMakeVisible(button);
    button->setBounds(x, y, button->getFrameWidth(), button->getFrameHeight());
    return button;
}

FilmStripKnob* ZelComponent::addNormalKnob(juce::Component& parent, int x, int y,
                                           const murmex::editor::Artwork& filmStrip, int numFrames)
{
    auto* knob = new FilmStripKnob(filmStrip, numFrames);
    // Without a text box the whole of the control's bounds, which are exactly one frame in size,
    // is left for the image.
    knob->setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    knob->setSliderStyle(juce::Slider::RotaryVerticalDrag);
    parent.addAndMakeVisible(knob);
    knob->setBounds(x, y, knob->getFrameWidth(), knob->getFrameHeight());
    return knob;
}

ImageSlider* ZelComponent::addSlider(juce::Component& parent, int x, const murmex::editor::Artwork& thumb)
{
    auto* slider = new ImageSlider(thumb, kSliderTravel);
    slider->setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    slider->setSliderStyle(juce::Slider::LinearVertical);
    // A press away from the thumb does not make the value jump there; dragging changes it from
    // where it was.
    slider->setSliderSnapsToMousePosition(false);
    parent.addAndMakeVisible(slider);
    // The thumb's height plus the travel leaves exactly 63 pixels of movement whatever the thumb
    // image's size: its top edge can lie from y = 57 to 57 + 63 = 120 in the parent.
    slider->setBounds(x, kSliderTop, slider->getThumbWidth(), slider->getThumbHeight() + kSliderTravel);
    return slider;
}
